// `qdx demo [--out DIR]`: synthesises a clip with motion, alpha and a chord, encodes it, then
// imports it through the plug-in as a host does and writes what the host would see.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "cli/cli_util.h"
#include "cli/cmd_encode.h"
#include "cli/command.h"
#include "cli/output_file.h"
#include "cli/png_option.h"
#include "cli/postproc_option.h"
#include "synth/tone.h"
#include "synth/picture.h"
#include "media/y4m.h"
#include "common/utf8_file.h"

namespace qdx::cli {
namespace {

constexpr int32_t kWidth = 320, kHeight = 180;  // 180 is padded to 192 and cropped back
constexpr int32_t kRate = 25, kFrames = 60;
constexpr int32_t kShots = 6;  // frames written as PNG

void write_pcm_wav(const std::string& path, const std::vector<int16_t>& pcm, uint32_t rate,
                   uint32_t channels) {
  std::FILE* f = open_utf8(path, "wb");
  if (!f)
    throw OutputError(path + ": cannot be created: " + std::generic_category().message(errno));
  const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  const auto put32 = [&](uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  const auto put16 = [&](uint32_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fputs("RIFF", f);
  put32(36 + data);
  std::fputs("WAVEfmt ", f);
  put32(16);
  put16(1);
  put16(channels);
  put32(rate);
  put32(rate * channels * 2);
  put16(channels * 2);
  put16(16);
  std::fputs("data", f);
  put32(data);
  for (int16_t s : pcm) put16(static_cast<uint16_t>(s));
  if (std::fclose(f) != 0)
    throw OutputError(path + ": cannot be written: " + std::generic_category().message(errno));
}

// Runs another registered qdx command with `args`, standard output sent to `stdout_path`
// when one is given. Answers its exit status (kExitUsage when it is not registered).
int run_command(const GlobalOptions& global, const char* name, const std::vector<std::string>& args,
                const std::string& stdout_path = "") {
  for (auto& cmd : command_registry()) {
    if (std::strcmp(cmd->name(), name) != 0) continue;
    return with_command_line(*cmd, args, [&]() -> int {
      int saved = -1;
      if (!stdout_path.empty()) {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        if (!std::freopen(stdout_path.c_str(), "w", stdout)) return kExitOutputError;
      }
      const int status = cmd->run(global);
      if (saved >= 0) {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
      }
      return status;
    });
  }
  return kExitUsage;
}

class DemoCommand final : public Command {
 public:
  const char* name() const override { return "demo"; }
  const char* description() const override {
    return "Make a clip with motion, alpha and audio, encode it, and import it through the plug-in";
  }
  void setup(Subcommand& sub) override {
    sub.add_option("-o,--output,--out", dir_, "folder for the results (made when missing)")
        ->capture_default_str()
        ->type_name("DIR");
    add_postproc_option(sub, postproc_);
    add_png_level_option(sub);
  }

  int run(const GlobalOptions& global) override {
    // The folder is made and checked before anything is synthesised.
    if (std::string error; !prepare_directory(dir_, &error)) {
      return fail(dir_, error, kExitOutputError);
    }
    const auto at = [&](const char* name) { return utf8_name(utf8_path(dir_) / name); };
    EncodeJob job;
    job.input = at("source.y4m");
    job.alpha = at("source_alpha.y4m");
    job.audio = at("source_chord.wav");
    job.output = at("demo.qdx");
    job.video.quantizer = 44;
    job.video.keyint = 50;
    job.progress = !global.quiet;
    EncodeSummary sum;
    try {
      // 1. The sources: pictures and matte, and an A major chord as long as the video.
      try {
        Y4mWriter y4m(job.input, kWidth, kHeight, kRate, 1);
        Y4mWriter matte(job.alpha, kWidth, kHeight, kRate, 1);
        SynthPicture pic;
        const std::vector<uint8_t> grey(static_cast<size_t>(kWidth / 2) * (kHeight / 2), 128);
        for (int32_t i = 0; i < kFrames; ++i) {
          synth_picture(SynthScene::kShapes, kWidth, kHeight, i, pic);
          y4m.write(pic.y.data(), pic.u.data(), pic.v.data());
          matte.write(pic.alpha.data(), grey.data(), grey.data());
        }
      } catch (const std::runtime_error& e) {
        throw OutputError(e.what());  // the sources are outputs of the demo
      }
      ToneSpec tone;
      tone.sample_rate = 44100;
      tone.channels = 2;
      tone.frames = 44100u * kFrames / kRate;
      tone.frequencies = {440.0, 554.37, 659.25};
      write_pcm_wav(job.audio, make_tone(tone), tone.sample_rate, tone.channels);
      // 2. Encode.
      sum = encode_clip(job);
    } catch (const OutputError& e) {
      std::fprintf(stderr, "qdx: %s\n", e.what());
      return kExitOutputError;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qdx: %s\n", e.what());
      return kExitFileError;
    }
    if (!global.quiet)
      std::printf(
          "encoded %s: %lld frames %dx%d with alpha and audio, %zu bytes, luma PSNR %.2f dB\n",
          job.output.c_str(), static_cast<long long>(sum.frames), sum.width, sum.height, sum.bytes,
          sum.psnr);
    // 3. Import it as a host does, with the project's own commands where they exist.
    if (int s = run_command(global, "info", {job.output, "--json"}, at("info.json")); s != kExitOk)
      return s;
    if (!global.quiet) std::printf("file information: %s\n", at("info.json").c_str());
    if (int s = run_command(global, "audio", {job.output, "-o", at("audio.wav")}); s != kExitOk)
      return s;
    if (!global.quiet) std::printf("audio: %s\n", at("audio.wav").c_str());
    if (int s = run_command(global, "thumbs",
                            {job.output, "-o", at("contact_sheet.png"), "--postproc", postproc_});
        s != kExitOk)
      return s;
    if (!global.quiet) std::printf("contact sheet: %s\n", at("contact_sheet.png").c_str());
    const std::string every = std::to_string(kFrames / kShots);
    if (int s = run_command(global, "frames",
                            {job.output, "--out", dir_, "--every", every, "--count",
                             std::to_string(kShots), "--postproc", postproc_});
        s != kExitOk)
      return s;
    // `frames` names its files by frame number.
    for (int32_t i = 0; i < kShots; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06d.png", i * (kFrames / kShots));
      if (!global.quiet) std::printf("frame: %s\n", at(name).c_str());
    }
    return kExitOk;
  }

 private:
  std::string dir_ = "qdx-demo";
  std::string postproc_;
};

QDX_REGISTER_COMMAND(DemoCommand);

}  // namespace
}  // namespace qdx::cli
