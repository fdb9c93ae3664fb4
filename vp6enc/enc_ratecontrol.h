// One-pass rate control: a per-frame quantiser from a leaky-bucket buffer model and running
// estimates of how many bits a frame type costs at a given quantiser.
#pragma once

#include <cstdint>

namespace qdx {

struct RateControl {
  double frame_bits = 0;   // the budget of one frame at the target rate
  double buffer = 0;       // bits spent above the budget so far (negative: under)
  double buffer_size = 0;  // the model's capacity (about two seconds of the budget)
  // Bits x step^power of the last frames of each type (0 key, 1 inter), seeded by rate_init.
  double complexity[2] = {0, 0};
  bool seen[2] = {false, false};  // a frame of the type has been coded
  int32_t last_q[2] = {-1, -1};
};

// `pixels` per frame seeds the estimates with those of typical content.
void rate_init(RateControl& rc, double bitrate_kbps, double frame_rate, double pixels);
// Quantiser index for the next frame.
int32_t rate_choose(const RateControl& rc, bool key, int32_t fallback);
// Accounts a coded frame of `bits` at quantiser q.
void rate_update(RateControl& rc, bool key, int32_t q, double bits);

}  // namespace qdx
