// Library attach and detach of the plug-in module.
