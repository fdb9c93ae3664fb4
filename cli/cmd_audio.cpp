// `qdx audio FILE -o OUT.wav [--chunk N]`: the file's audio as the plug-in delivers it, written
// as a 32-bit float WAV, through the host emulator.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "cli/clip_reader.h"
#include "cli/clip_survey.h"
#include "cli/command.h"
#include "cli/partial_output.h"
#include "cli/wav_writer.h"
#include "hostemu/host_emulator.h"

namespace qdx::cli {
namespace {

// Sample frames from the first MP3 tag to the end of the last one (its length taken as the
// spacing of the two before it); -1 without MP3 tags.
int64_t tags_end(const ClipSurvey& survey, uint32_t rate) {
  // Stamps 0, 26 and 52 ms span 52 ms, and the last tag is taken to last 26 ms, so at 44100 Hz the
  // end is 78 x 44100 / 1000 = 3439 sample frames, rounded down.
  const std::vector<uint32_t>& a = survey.audio;
  if (a.empty() || rate == 0) return -1;
  const uint32_t span = a.back() - a.front();
  // A single tag has no spacing to measure, so 100 ms is taken for its length.
  const uint32_t last = a.size() >= 2 ? a[a.size() - 1] - a[a.size() - 2] : 100;
  return (int64_t{span} + last) * rate / 1000;
}

class AudioCommand final : public Command {
 public:
  const char* name() const override { return "audio"; }
  const char* description() const override {
    return "Write the audio the plug-in delivers for a QDX file to a 32-bit float WAV";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("FILE", path_, "the QDX file")->required();
    sub.add_option("-o,--output", output_, "the WAV file to write; - for standard output")
        ->required();
    // The lower bound of 1 matters to the request loop, which advances by the size of each request
    // and would not end with a chunk of 0. The upper bound also sets the size of each channel's
    // buffer.
    sub.add_option("--chunk", chunk_,
                   "sample frames asked for in each request to the plug-in, 1 to 16777216")
        ->check(Range(1, 1 << 24))
        ->capture_default_str();
    sub.add_flag("--trim-silence", trim_,
                 "stop where the file's MP3 tags end when the reported length runs on past them");
    sub.footer(
        "Asks for the audio from frame 0 in requests of --chunk frames up to the length the\n"
        "plug-in reports, and writes it with the reported channels and sample rate. When that\n"
        "length runs on well past the last MP3 tag, the rest is silence: a warning says so and\n"
        "--trim-silence stops at the end of the tags.\n\n" +
        std::string(kExitCodesHelp));
  }

  int run(const GlobalOptions& global) override {
    // Both checks come before the output is opened, so a command line that names the input as its
    // output leaves that file alone.
    if (is_input_file(output_, path_)) return fail(output_, kOutputIsInput, kExitUsage);
    if (binary_to_terminal(output_)) return fail("standard output", kTerminalOutput, kExitUsage);
    // The output is made (and so checked) before the plug-in is asked for anything; it takes
    // its name only once it is whole.
    Output out(output_);
    if (!out.ok()) return fail(output_name(output_), out.error(), kExitOutputError);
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
    warn_extension(output_, ".wav", "a WAV file");
    // The survey serves three uses below: explaining a refused information request, warning about
    // a cut file and finding where the MP3 tags end.
    const ClipSurvey survey = survey_clip(path_);
    FileInfoRecord record{};
    const int32_t info = host.info(&record);
    if (info != kResultDone) {
      const std::string cut = cut_explanation(survey);
      if (cut.empty())
        return fail(path_, describe_result(kSelGetInfo, info, path_), kExitFileError);
      return fail(path_, "the plug-in reads no file information: " + cut, kExitFileError);
    }
    if (!cut_explanation(survey).empty()) {
      warn(path_ + ": " + cut_explanation(survey) + "; what the plug-in reads of it is delivered");
    }
    if (record.has_audio == 0) return fail(path_, "no audio", kExitFileError);

    const int32_t channel_count = record.audio_channels;
    const float rate_field = record.audio_sample_rate;
    int64_t total = record.audio_frames;
    // The rate test is written as a negation so that a NaN is refused too, before it can reach
    // lround.
    if (channel_count <= 0 || !(rate_field >= 1.0f) || rate_field > 1.0e7f || total < 0) {
      return fail(path_, "the reported audio format is unusable", kExitFileError);
    }
    const auto channels = static_cast<uint32_t>(channel_count);
    const auto rate = static_cast<uint32_t>(std::lround(rate_field));
    // An overrun of up to one second is accepted silently. At 44100 Hz with the tags ending at
    // 3439, a total of 40000 passes, while 100000 is trimmed or warned about. Without MP3 tags the
    // end is -1 and the reported length stands.
    if (const int64_t end = tags_end(survey, rate); end >= 0 && total - end > int64_t{rate}) {
      const double reported = double(total) / rate, tags = double(end) / rate;
      if (trim_) {
        // The total must be shortened before the header is built, because both the header and the
        // request loop take their length from it.
        total = end;
      } else {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the plug-in reports %.1f s of audio but the MP3 tags end at %.1f s: the "
                      "rest is silence (--trim-silence stops there)",
                      reported, tags);
        warn(path_ + ": " + text);
      }
    }
    // The header states the full length before any sample is written, so the loop has to deliver
    // exactly total sample frames for the two to agree. An empty header means that the length does
    // not fit the format.
    const std::vector<uint8_t> header = wav_float_header(channels, rate, uint64_t(total));
    if (header.empty()) return fail(path_, "the audio is too long for a WAV file", kExitFileError);

    // A WAV cut short by a failed request is not left behind: `out` is only committed whole.
    if (!out.write(header.data(), header.size())) {
      return fail(output_name(output_), out.error(), kExitOutputError);
    }

    const auto chunk = static_cast<uint32_t>(chunk_);
    // The plug-in fills one separate buffer per channel through the pointer array. The buffers
    // must not be resized after their addresses are taken, or the pointers would dangle.
    std::vector<std::vector<float>> buffers(channels, std::vector<float>(chunk));
    std::vector<float*> pointers(channels);
    for (uint32_t c = 0; c < channels; ++c) pointers[c] = buffers[c].data();
    std::vector<uint8_t> bytes;
    Progress progress("audio", global.quiet ? 0 : total, rate);
    for (int64_t position = 0; position < total;) {
      // The last request is cut to what is left: a total of 10000 with a chunk of 4096 is asked
      // for as 4096, 4096 and 1808.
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
      // Only count sample frames are taken from each buffer. After a short last request the rest
      // of the buffer still holds samples of the request before it.
      wav_interleave(buffers, static_cast<uint32_t>(count), bytes);
      if (!out.write(bytes.data(), bytes.size())) {
        progress.finish();
        return fail(output_name(output_), out.error(), kExitOutputError);
      }
      position += count;
      progress.update(position);
    }
    progress.finish();
    // Only here does the file take its name. The error returns above leave the output unfinished,
    // and it is then removed.
    if (!out.finish()) return fail(output_name(output_), out.error(), kExitOutputError);
    host.close();
    return kExitOk;
  }

 private:
  std::string path_;
  std::string output_;
  int chunk_ = 4096;
  bool trim_ = false;
};

QDX_REGISTER_COMMAND(AudioCommand);

}  // namespace
}  // namespace qdx::cli
