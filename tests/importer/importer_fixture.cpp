// Clips, temporary files and the directly driven importer object of the importer tests.
#include "tests/importer/importer_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "mux/qdx_writer.h"
#include "mux/script_value.h"
#include "platform/strings.h"
#include "tests/support/test_system.h"
#include "vp6enc/enc_encoder.h"
#include "synth/picture.h"

namespace qdx::test {

std::vector<Packet> encode_packets(int32_t count, int32_t keyint, bool with_alpha, int32_t alpha_w,
                                   int32_t alpha_h) {
  EncoderSettings cs;
  cs.width = kClipWidth;
  cs.height = kClipHeight;
  cs.keyint = keyint;
  Vp6Encoder colour;
  EXPECT_EQ(colour.init(cs), kEncOk);
  EncoderSettings as = cs;
  as.width = alpha_w;
  as.height = alpha_h;
  as.luma_only = true;
  Vp6Encoder alpha;
  if (with_alpha) {
    EXPECT_EQ(alpha.init(as), kEncOk);
  }
  std::vector<Packet> out;
  SynthPicture pic, matte;
  for (int32_t i = 0; i < count; ++i) {
    synth_picture(SynthScene::kShapes, kClipWidth, kClipHeight, i, pic);
    Packet p;
    EncFrameInfo info;
    EXPECT_EQ(colour.encode({pic.y.data(), pic.u.data(), pic.v.data(), kClipWidth, kClipWidth / 2},
                            p.colour, &info),
              kEncOk);
    p.key = info.key;
    if (with_alpha) {
      synth_picture(SynthScene::kShapes, alpha_w, alpha_h, i, matte);
      EXPECT_EQ(alpha.encode({matte.alpha.data(), nullptr, nullptr, alpha_w, 0}, p.alpha, nullptr,
                             p.key),
                kEncOk);
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<uint8_t> qdx_bytes(const std::vector<Packet>& packets,
                               const std::vector<uint32_t>& timestamps) {
  mux::QdxWriter w;
  w.script(0, mux::OnMetaData().framerate(25).width(kClipWidth).height(kClipHeight).payload());
  for (size_t i = 0; i < packets.size(); ++i) {
    const Packet& p = packets[i];
    if (p.alpha.empty()) {
      w.video_vp6(timestamps[i], p.key, p.colour);
    } else {
      w.video_vp6_alpha(timestamps[i], p.key, p.colour, p.alpha);
    }
  }
  w.finish();
  return w.bytes();
}

namespace {

int32_t counting_decode(Vp6Instance* inst, const uint8_t* data, uint32_t length) {
  ++CountingDecoder::decodes;
  return vp6_decoder_ops().decode(inst, data, length);
}

int32_t counting_get_frame(Vp6Instance* inst, OutputSurface* target, int32_t w, int32_t h) {
  ++CountingDecoder::hand_outs;
  return vp6_decoder_ops().get_frame(inst, target, w, h);
}

Vp6Instance* real_create() { return vp6_decoder_ops().create(); }
int32_t real_probe(Vp6Instance* inst, const uint8_t* data, uint32_t length, int32_t* w,
                   int32_t* h) {
  return vp6_decoder_ops().probe_size(inst, data, length, w, h);
}
int32_t real_link(Vp6Instance* colour, Vp6Instance* alpha) {
  return vp6_decoder_ops().link_alpha(colour, alpha);
}
void real_destroy(Vp6Instance* inst) { vp6_decoder_ops().destroy(inst); }

const DecoderOps kCounting{real_create,        real_probe, counting_decode,
                           counting_get_frame, real_link,  real_destroy};

}  // namespace

const DecoderOps& CountingDecoder::ops() { return kCounting; }

DirectImporter::DirectImporter(const std::string& path, const DecoderOps* ops) {
  q.SetStdParms(host.std_parms());
  if (ops != nullptr) q.decoder_ops = ops;
  path16 = MakeUtf16String(path);
  OpenRecord rec{};
  rec.path = path16.c_str();
  rec.private_data = &q;
  open_result = q.open(&file_ref, &rec);
  if (open_result == 0) info_result = q.get_info(&info);
}

DirectImporter::~DirectImporter() { q.close(&file_ref); }

int32_t DirectImporter::frame_at_ticks(int64_t ticks, std::vector<uint32_t>* picture) {
  VtPixHandle frame = nullptr;
  FrameRequestRecord request{};
  request.private_data = &q;
  request.time = ticks;
  request.count = 1;
  request.out_frame = &frame;
  const int32_t answer = q.get_frame(&request);
  if (answer == 0 && frame != nullptr && picture != nullptr) {
    picture->clear();
    for (int32_t y = 0; y < frame->height; ++y) {
      picture->insert(picture->end(), frame->row(y), frame->row(y) + frame->width);
    }
  }
  if (frame != nullptr && q.vpix_suite != nullptr) q.vpix_suite->dispose_frame(frame);
  return answer;
}

int32_t DirectImporter::frame_at_ms(int64_t ms, std::vector<uint32_t>* picture) {
  return frame_at_ticks(ms * (hostemu::kTicksPerSecond / 1000), picture);
}

}  // namespace qdx::test
