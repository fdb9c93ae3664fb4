#!/usr/bin/env python3
"""Makes the qdx man page or the bash completion from the tool's own help texts.

    gen_docs.py man|completion QDX OUT

Both come from `QDX --help` and `QDX COMMAND --help`, so they always match the tool.
"""
import re
import subprocess
import sys


def help_text(qdx, *args):
    return subprocess.run([qdx, *args, "--help"], check=True, capture_output=True,
                          text=True).stdout


def sections(text):
    """Splits CLI help into {heading: [lines]}; text before the first heading is 'intro'."""
    out, name = {"intro": []}, "intro"
    for line in text.splitlines():
        m = re.match(r"^([A-Z][A-Za-z ]+):$", line)
        if m:
            name = m.group(1)
            out[name] = []
        else:
            out[name].append(line)
    return out


def commands(qdx):
    names = []
    for line in sections(help_text(qdx)).get("Subcommands", []):
        m = re.match(r"^  (\S+)\s+(.*)$", line)
        if m:
            names.append((m.group(1), m.group(2)))
    return names


def options(text):
    opts = []
    for line in sections(text).get("Options", []):
        m = re.match(r"^  (-\S+)", line)
        if m:
            for spelled in m.group(1).split(","):
                spelled = re.sub(r"\{.*$", "", spelled)
                if spelled.startswith("-"):
                    opts.append(spelled)
    return opts


def roff(s):
    s = s.replace("\\", "\\e")
    return "\n".join(("\\&" + l if l.startswith((".", "'")) else l) for l in s.splitlines())


def man(qdx):
    top = help_text(qdx)
    version = subprocess.run([qdx, "--version"], capture_output=True, text=True).stdout.strip()
    intro = sections(top)["intro"][0]
    out = [f'.TH QDX 1 "" "{version}" "User Commands"', ".SH NAME",
           "qdx \\- " + roff(intro.split(": ", 1)[-1]), ".SH SYNOPSIS",
           ".B qdx", "[\\-\\-plugin PATH] COMMAND [OPTIONS]", ".SH DESCRIPTION",
           roff(intro), ".SH GLOBAL OPTIONS", ".nf", roff("\n".join(sections(top)["Options"])).rstrip(),
           ".fi", ".SH COMMANDS"]
    for name, desc in commands(qdx):
        out += [f".SS {name}", roff(desc), ".nf"]
        body = help_text(qdx, name).splitlines()[1:]
        body = [l.replace(qdx, "qdx") for l in body
                if not l.startswith("Exit status") and not l.startswith("3 the plug-in")]
        out += [roff("\n".join(body)).rstrip(), ".fi"]
    out += [".SH EXIT STATUS", ".nf"]
    tail = [l for l in top.splitlines() if l.startswith("Exit status") or l.startswith("3 the")]
    out += [roff("\n".join(tail)), ".fi", ".SH ENVIRONMENT", ".TP", ".B QDX_PLUGIN",
            "path of the ImporterQDX plug-in when \\-\\-plugin is not given", ".TP",
            ".B QDX_POSTPROC", "postprocessing level 0 to 4 the plug-in fixes for its decoders; "
            "qdx sets it from \\-\\-postproc (or removes it for auto) before loading the plug-in"]
    return "\n".join(out) + "\n"


def completion(qdx):
    cmds = commands(qdx)
    lines = ["# bash completion for qdx, made from its help texts", "_qdx() {",
             "  local cur=${COMP_WORDS[COMP_CWORD]} cmd= i",
             "  for ((i = 1; i < COMP_CWORD; i++)); do",
             "    case ${COMP_WORDS[i]} in",
             "      --plugin) ((i++)) ;;",
             "      -*) ;;",
             "      *) cmd=${COMP_WORDS[i]}; break ;;",
             "    esac",
             "  done",
             "  local opts",
             "  case $cmd in"]
    for name, _ in cmds:
        lines.append(f"    {name}) opts=\"{' '.join(options(help_text(qdx, name)))}\" ;;")
    lines += [f"    '') opts=\"{' '.join(n for n, _ in cmds)} {' '.join(options(help_text(qdx)))}\" ;;",
              "  esac",
              "  if [[ $cur == -* || -z $cmd ]]; then",
              "    mapfile -t COMPREPLY < <(compgen -W \"$opts\" -- \"$cur\")",
              "  else",
              "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")",
              "  fi",
              "}",
              "complete -o filenames -F _qdx qdx"]
    return "\n".join(lines) + "\n"


def main():
    mode, qdx, out = sys.argv[1:4]
    text = man(qdx) if mode == "man" else completion(qdx)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
