// `qdx audio FILE -o OUT.wav [--chunk N]`: the file's audio as the plug-in delivers it, written
// as a 32-bit float WAV, through the host emulator.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/command.h"
#include "cli/partial_output.h"
#include "cli/wav_writer.h"
#include "hostemu/host_emulator.h"

namespace qdx::cli {
namespace {

class AudioCommand final : public Command {
 public:
  const char* name() const override { return "audio"; }
  const char* description() const override {
    return "Write the audio the plug-in delivers for a QDX file to a 32-bit float WAV";
  }
  void setup(CLI::App& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    sub.add_option("-o,--output", output_, "the WAV file to write; - for standard output")
        ->required();
    sub.add_option("--chunk", chunk_, "sample frames per audio request (selector 25)")
        ->check(CLI::Range(1, 1 << 24))
        ->capture_default_str();
    sub.footer(
        "Asks for the audio from frame 0 in requests of --chunk frames up to the length the\n"
        "plug-in reports, and writes it with the reported channels and sample rate.\n\n" +
        std::string(kExitCodesHelp));
  }

  int run(const GlobalOptions& global) override {
    if (is_input_file(output_, path_)) return fail(output_, kOutputIsInput, kExitUsage);
    if (binary_to_terminal(output_)) return fail("standard output", kTerminalOutput, kExitUsage);
    const std::string plugin = locate_plugin(global.plugin, global.argv0);
    if (plugin.empty()) return fail("", "cannot find ImporterQDX.so (use --plugin)", kExitNoPlugin);
    hostemu::HostEmulator host;
    std::string error;
    if (!host.load(plugin, &error)) {
      return fail(plugin, "cannot load the plug-in: " + error, kExitNoPlugin);
    }

    const int32_t opened = host.open(path_);
    if (opened != kResultDone) {
      return fail(path_, describe_result(kSelOpen, opened, path_), kExitFileError);
    }
    FileInfoRecord record{};
    const int32_t info = host.info(&record);
    if (info != kResultDone) {
      return fail(path_, describe_result(kSelGetInfo, info, path_), kExitFileError);
    }
    if (record.has_audio == 0) return fail(path_, "no audio", kExitFileError);

    const int32_t channel_count = record.audio_channels;
    const float rate_field = record.audio_sample_rate;
    const int64_t total = record.audio_frames;
    if (channel_count <= 0 || !(rate_field >= 1.0f) || rate_field > 1.0e7f || total < 0) {
      return fail(path_, "the reported audio format is unusable", kExitFileError);
    }
    const auto channels = static_cast<uint32_t>(channel_count);
    const auto rate = static_cast<uint32_t>(std::lround(rate_field));
    const std::vector<uint8_t> header = wav_float_header(channels, rate, uint64_t(total));
    if (header.empty()) return fail(path_, "the audio is too long for a WAV file", kExitFileError);

    Output out(output_);
    // A WAV cut short by a failed request is not left behind as if it were whole.
    struct RemoveOnFailure {
      const std::string& path;
      bool keep = false;
      ~RemoveOnFailure() {
        if (!keep) remove_partial_output(path);
      }
    } cleanup{output_};
    if (!out.ok()) return fail(output_name(output_), "cannot be written", kExitOutputError);
    if (!out.write(header.data(), header.size())) {
      return fail(output_name(output_), "cannot be written", kExitOutputError);
    }

    const auto chunk = static_cast<uint32_t>(chunk_);
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(chunk));
    std::vector<float*> pointers(channels);
    for (uint32_t c = 0; c < channels; ++c) pointers[c] = buffers[c].data();
    std::vector<uint8_t> bytes;
    Progress progress("audio", total);
    for (int64_t position = 0; position < total;) {
      const auto count = static_cast<int32_t>(std::min<int64_t>(chunk, total - position));
      const int32_t answer = host.audio(position, count, pointers.data());
      if (answer != kResultDone) {
        progress.finish();  // the error line starts on a line of its own, not after the bar
        return fail(path_,
                    "audio request at frame " + std::to_string(position) + " answered " +
                        std::to_string(answer) + " (" +
                        describe_result(kSelImportAudio, answer, path_) + ")",
                    kExitFileError);
      }
      bytes.clear();
      wav_interleave(buffers, static_cast<uint32_t>(count), bytes);
      if (!out.write(bytes.data(), bytes.size())) {
        progress.finish();
        return fail(output_name(output_), "cannot be written", kExitOutputError);
      }
      position += count;
      progress.update(position);
    }
    progress.finish();
    if (!out.finish()) {
      return fail(output_name(output_), "cannot be written", kExitOutputError);
    }
    cleanup.keep = true;
    host.close();
    return kExitOk;
  }

 private:
  std::string path_;
  std::string output_;
  int chunk_ = 4096;
};

QDX_REGISTER_COMMAND(AudioCommand);

}  // namespace
}  // namespace qdx::cli
