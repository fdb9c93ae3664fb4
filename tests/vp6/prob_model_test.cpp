// Probability model: coefficient updates with the shared row, scan order, mode statistics,
// derived mode probabilities and motion-vector probabilities, read from encoded updates.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "tests/vp6/test_coder.h"
#include "vp6/bool_decoder.h"
#include "vp6/prob_model.h"
#include "vp6/prob_tables.h"

namespace qdx {
namespace {

using test::BoolEncoder;

// Explicit updates as 7-bit values v (stored as 2v, or 1 for 0).
struct CoeffUpdates {
  // A key present in one of these maps makes the encoder write an update flag of 1 followed by the
  // value, and an absent key writes a lone 0 flag. A default-constructed object is therefore a
  // header with no updates at all.
  std::map<std::pair<int, int>, uint32_t> dc;  // (plane, node)
  bool scan = false;
  std::map<int, uint32_t> groups;               // coefficient index -> group
  std::map<std::pair<int, int>, uint32_t> run;  // (group, node)
  std::map<std::array<int, 4>, uint32_t> ac;    // (context, plane, band, node)
};

// Mirrors the order in which prob_read_coeff takes its bits: DC flags, scan flag and groups, run
// lengths, then AC. Each flag must be coded with the same table entry the reader uses, because a
// differing probability or order desynchronizes everything after it.
std::vector<uint8_t> encode_coeff_updates(const CoeffUpdates& u) {
  BoolEncoder e;
  for (int p = 0; p < 2; ++p) {
    for (int n = 0; n < 11; ++n) {
      const auto it = u.dc.find({p, n});
      e.put(it != u.dc.end(), kDcUpdateProbs[p][n]);
      if (it != u.dc.end()) e.put_prob7(it->second);
    }
  }
  e.put(u.scan, 128);
  if (u.scan) {
    // Coefficient 0 has no group flag, so an entry for index 0 in the map would be silently left
    // out.
    for (int i = 1; i < 64; ++i) {
      const auto it = u.groups.find(i);
      e.put(it != u.groups.end(), kScanGroupUpdateProbs[i]);
      if (it != u.groups.end()) e.put_literal(it->second, 4);
    }
  }
  for (int g = 0; g < 2; ++g) {
    for (int n = 0; n < 14; ++n) {
      const auto it = u.run.find({g, n});
      e.put(it != u.run.end(), kRunUpdateProbs[g][n]);
      if (it != u.run.end()) e.put_prob7(it->second);
    }
  }
  // Context is the outer loop and plane the inner one, while ProbTables stores plane first. The
  // key {2, 1, 4, 7} thus ends up in ac_probs[1][2][4][7].
  for (int c = 0; c < 3; ++c) {
    for (int p = 0; p < 2; ++p) {
      for (int b = 0; b < 6; ++b) {
        for (int n = 0; n < 11; ++n) {
          const auto it = u.ac.find({c, p, b, n});
          e.put(it != u.ac.end(), kAcUpdateProbs[c][p][b][n]);
          if (it != u.ac.end()) e.put_prob7(it->second);
        }
      }
    }
  }
  return e.finish();
}

// Starts a fresh decoder on each call while pt carries over, so successive calls act like
// successive frames of one stream.
void read_coeff(ProbTables& pt, const std::vector<uint8_t>& data, bool key, int version) {
  BoolDecoder bd{};
  bool_init(bd, data.data(), data.data() + data.size());
  prob_read_coeff(pt, bd, key, version);
}

// The first context value below works out as (128 * 122 + 128) >> 8 = 61, plus 133, giving 194.
TEST(Vp6CoeffUpdates, KeyFrameWithoutUpdatesLoadsHalfProbabilities) {
  ProbTables pt{};
  prob_load_key(pt, 6);
  read_coeff(pt, encode_coeff_updates({}), true, 6);
  for (int p = 0; p < 2; ++p) {
    for (int n = 0; n < 11; ++n) ASSERT_EQ(pt.dc_probs[p][n], 128);
    for (int c = 0; c < 3; ++c) {
      for (int b = 0; b < 6; ++b) {
        for (int n = 0; n < 11; ++n) ASSERT_EQ(pt.ac_probs[p][c][b][n], 128);
      }
    }
  }
  EXPECT_EQ(0, std::memcmp(pt.run_probs, kRunDefaultProbs, sizeof pt.run_probs));
  // Derived DC context nodes from 128: ((128 m + 128) >> 8) + k, limited to 1..255.
  EXPECT_EQ(pt.dc_context_probs[0][0][0], 194);
  EXPECT_EQ(pt.dc_context_probs[0][1][0], 118);
  EXPECT_EQ(pt.dc_context_probs[1][2][0], 55);
  EXPECT_EQ(pt.dc_context_probs[0][0][1], 1);
  EXPECT_EQ(pt.dc_context_probs[1][2][4], 119);
}

TEST(Vp6CoeffUpdates, KeyFrameSharesRowDAcrossDcAndAcInReadOrder) {
  // The shared row D holds the latest value read for each node, and an entry without an update on
  // a key frame takes its value from there. One DC and one AC update are enough to show how far
  // each spreads.
  CoeffUpdates u;
  u.dc[{0, 3}] = 50;        // luma DC node 3 = 100
  u.ac[{1, 0, 0, 5}] = 10;  // context 1, luma, band 0, node 5 = 20
  ProbTables pt{};
  prob_load_key(pt, 6);
  read_coeff(pt, encode_coeff_updates(u), true, 6);

  EXPECT_EQ(pt.dc_probs[0][3], 100);
  EXPECT_EQ(pt.dc_probs[1][3], 100);  // chroma without update takes the luma value
  EXPECT_EQ(pt.dc_probs[1][2], 128);
  for (int p = 0; p < 2; ++p) {
    for (int c = 0; c < 3; ++c) {
      for (int b = 0; b < 6; ++b) {
        ASSERT_EQ(pt.ac_probs[p][c][b][3], 100) << p << c << b;
        ASSERT_EQ(pt.ac_probs[p][c][b][4], 128) << p << c << b;
        // Node 5 is 20 from the update on: everything of context 0 is read before it,
        // including chroma context 0, which is stored after luma context 1.
        const int want5 = (c == 0) ? 128 : 20;
        ASSERT_EQ(pt.ac_probs[p][c][b][5], want5) << p << c << b;
      }
    }
  }
}

TEST(Vp6CoeffUpdates, InterFrameKeepsWhatIsNotUpdated) {
  ProbTables pt{};
  prob_load_key(pt, 7);
  read_coeff(pt, encode_coeff_updates({}), true, 7);
  CoeffUpdates scan;
  // Moves the scan order away from its default first. An inter read that wrongly reloaded defaults
  // would then show up in the comparison of the whole structure below.
  scan.scan = true;
  scan.groups[5] = 0;
  read_coeff(pt, encode_coeff_updates(scan), false, 7);
  const ProbTables before = pt;

  read_coeff(pt, encode_coeff_updates({}), false, 7);
  EXPECT_EQ(0, std::memcmp(&before, &pt, sizeof pt));

  CoeffUpdates u;
  // These three updates cover both ends of the 7-bit range, 0 stored as 1 and 127 stored as 254,
  // and an ordinary value, 33 stored as 66.
  u.dc[{1, 0}] = 0;  // a literal of 0 is probability 1
  u.run[{1, 13}] = 127;
  u.ac[{2, 1, 4, 7}] = 33;
  read_coeff(pt, encode_coeff_updates(u), false, 7);
  EXPECT_EQ(pt.dc_probs[1][0], 1);
  EXPECT_EQ(pt.dc_probs[0][0], 128);  // no row D in inter frames
  EXPECT_EQ(pt.run_probs[1][13], 254);
  EXPECT_EQ(pt.ac_probs[1][2][4][7], 66);
  EXPECT_EQ(pt.ac_probs[1][2][4][8], 128);
  EXPECT_EQ(pt.ac_probs[0][2][4][7], 128);
  EXPECT_EQ(0, std::memcmp(before.scan_order, pt.scan_order, 64));
  // The chroma DC context follows the new DC probability: ((1 * 122 + 128) >> 8) + 133.
  EXPECT_EQ(pt.dc_context_probs[1][0][0], 133);
}

TEST(Vp6CoeffUpdates, DcContextIsLimitedToOneTo255) {
  ProbTables pt{};
  // Set directly, without a bitstream, so that only the derivation is tested. For node 0, (254 *
  // 122 + 128) >> 8 = 121, and adding 133 gives 254, just inside the upper limit.
  pt.dc_probs[0][0] = 254;
  pt.dc_probs[0][2] = 2;
  prob_derive_dc_context(pt);
  EXPECT_EQ(pt.dc_context_probs[0][0][0], 254);  // 121 + 133
  EXPECT_EQ(pt.dc_context_probs[0][2][2], 1);    // 2 - 30 is limited to 1
  EXPECT_EQ(pt.dc_context_probs[0][0][2], 172);  // 1 + 171
}

TEST(Vp6ScanOrder, DefaultGroupsGiveZigzagAndVersionDependentClasses) {
  ProbTables pt{};
  for (int version : {6, 7}) {
    prob_load_key(pt, version);
    for (int n = 0; n < 64; ++n) {
      ASSERT_EQ(pt.scan_order[n], n);
      // The class follows the highest coefficient index reached up to position n, which in the
      // default order is n itself. Versions above 6 add one.
      ASSERT_EQ(pt.idct_class_table[n], version > 6 ? n + 1 : n);
    }
  }
}

TEST(Vp6ScanOrder, UpdatedGroupsReorderAndClassesTrackTheHighestPosition) {
  CoeffUpdates u;
  u.scan = true;
  // Group 0 pulls coefficient 5 forward, but it still lands behind 1, since coefficients within a
  // group keep ascending order.
  u.groups[5] = 0;
  ProbTables pt{};
  prob_load_key(pt, 8);
  read_coeff(pt, encode_coeff_updates(u), true, 8);
  const uint8_t head[] = {0, 1, 5, 2, 3, 4, 6, 7, 8};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pt.scan_order[i], head[i]) << i;
  // The class is the running maximum of the scan order plus one for version 8. Positions 0 to 2
  // hold 0, 1, 5, so the class at 2 is 6, and it stays 6 until coefficient 6 arrives at position
  // 6.
  EXPECT_EQ(pt.idct_class_table[1], 2);
  EXPECT_EQ(pt.idct_class_table[2], 6);
  EXPECT_EQ(pt.idct_class_table[5], 6);
  EXPECT_EQ(pt.idct_class_table[6], 7);

  // Position 63 first: every class from the second coefficient on is the largest.
  std::memset(pt.scan_groups, 15, sizeof pt.scan_groups);
  // Coefficient 0 keeps the first position although its group is now 15. The rest sort by group,
  // giving 0, 63, 1, 2 and so on up to 62.
  pt.scan_groups[63] = 0;
  for (int version : {6, 7}) {
    prob_build_scan_order(pt, version);
    EXPECT_EQ(pt.scan_order[1], 63);
    EXPECT_EQ(pt.scan_order[2], 1);
    EXPECT_EQ(pt.scan_order[63], 62);
    EXPECT_EQ(pt.idct_class_table[0], version > 6 ? 1 : 0);
    EXPECT_EQ(pt.idct_class_table[1], version > 6 ? 64 : 63);
  }

  // The transform scan is the map applied to the scan order built above: position 1 holds
  // coefficient 63, and map[63] is 0.
  uint8_t map[64];
  for (int i = 0; i < 64; ++i) map[i] = static_cast<uint8_t>(63 - i);
  prob_build_transform_scan(pt, map);
  EXPECT_EQ(pt.transform_scan[0], 63);
  EXPECT_EQ(pt.transform_scan[1], 0);
}

TEST(Vp6ModeStats, DeltaCodes) {
  struct Step {
    // For a literal this holds the whole value, not one bit: {37, -7} writes 37 in seven bits,
    // which the reader scales by 4 to 148.
    uint32_t bit;
    int prob;  // 0: a decode_half bit; -n: a literal of n bits
  };
  struct Case {
    std::vector<Step> steps;
    int32_t want;
  };
  // A 0 at probability 205 means no change. Otherwise a sign bit follows, then either the short
  // branch for 4 and 8, or the long one, which picks a 7-bit literal or walks down through 12, 16,
  // 20 and 24.
  const Case cases[] = {
      {{{0, 205}}, 0},
      {{{1, 205}, {0, 0}, {0, 171}, {0, 83}}, 8},
      {{{1, 205}, {1, 0}, {0, 171}, {1, 83}}, -4},
      {{{1, 205}, {0, 0}, {1, 171}, {1, 199}, {37, -7}}, 148},
      {{{1, 205}, {0, 0}, {1, 171}, {0, 199}, {1, 140}}, 12},
      {{{1, 205}, {1, 0}, {1, 171}, {0, 199}, {0, 140}, {1, 125}}, -16},
      {{{1, 205}, {0, 0}, {1, 171}, {0, 199}, {0, 140}, {0, 125}, {1, 104}}, 20},
      {{{1, 205}, {1, 0}, {1, 171}, {0, 199}, {0, 140}, {0, 125}, {0, 104}}, -24},
  };
  for (const Case& c : cases) {
    BoolEncoder e;
    for (const Step& s : c.steps) {
      if (s.prob > 0) {
        e.put(s.bit, static_cast<uint32_t>(s.prob));
      } else if (s.prob == 0) {
        e.put_half(s.bit);
      } else {
        e.put_literal(s.bit, -s.prob);
      }
    }
    e.put(1, 128);  // a marker that must come next
    const std::vector<uint8_t> data = e.finish();
    BoolDecoder bd{};
    bool_init(bd, data.data(), data.data() + data.size());
    EXPECT_EQ(prob_read_mode_delta(bd), c.want);
    EXPECT_EQ(bool_decode(bd, 128), 1u);
  }
}

TEST(Vp6ModeStats, PresetsDeltasAndDerivedProbabilities) {
  ProbTables pt{};
  prob_load_key(pt, 8);
  BoolEncoder e;
  // Context 0: preset 15, then deltas: A[0] + 80 limits at 255, B[9] - 8 limits at 0.
  e.put(1, 174);
  e.put_literal(15, 4);
  e.put(1, 254);
  // Deltas come in pairs for each t, A before B, and apply on top of the preset just loaded. In
  // mode_stats, B[t] sits at index t and A[t] at 10 + t.
  for (int t = 0; t < 10; ++t) {
    if (t == 0) {  // A[0] += 4 * 20
      e.put(1, 205), e.put_half(0), e.put(1, 171), e.put(1, 199), e.put_literal(20, 7);
    } else {
      e.put(0, 205);
    }
    if (t == 9) {  // B[9] -= 8
      e.put(1, 205), e.put_half(1), e.put(0, 171), e.put(0, 83);
    } else {
      e.put(0, 205);
    }
  }
  // Context 1 unchanged; context 2 only a preset.
  e.put(0, 174);
  e.put(0, 254);
  e.put(1, 174);
  e.put_literal(3, 4);
  e.put(0, 254);
  const std::vector<uint8_t> data = e.finish();
  BoolDecoder bd{};
  bool_init(bd, data.data(), data.data() + data.size());
  prob_read_mode_stats(pt, bd);

  EXPECT_EQ(pt.mode_stats[0][10], 255);  // A[0]: 194 + 80
  EXPECT_EQ(pt.mode_stats[0][0], 16);    // B[0]
  EXPECT_EQ(pt.mode_stats[0][9], 0);     // B[9]: 0 - 8
  EXPECT_EQ(pt.mode_stats[0][13], 1);    // A[3]
  EXPECT_EQ(0, std::memcmp(pt.mode_stats[1], kDefaultModeStats[1], 20));
  EXPECT_EQ(pt.mode_stats[2][10], 103);
  EXPECT_EQ(pt.mode_stats[2][0], 46);
  // same = 255 - 255 A / (A + B + 1): context 0, t = 0 with A = 255, B = 16.
  EXPECT_EQ(pt.same_mode_probs[0][0], 255 - 65025 / 272);
}

TEST(Vp6ModeStats, DerivedProbabilitiesOfTheDefaults) {
  ProbTables pt{};
  std::memcpy(pt.mode_stats, kDefaultModeStats, sizeof pt.mode_stats);
  prob_derive_mode_probs(pt);
  // Context 0, previous mode 0: B = 42 2 7 42 22 3 2 5 1 0, A[0] = 69; weights 100 B with
  // P0 = 0, sum 8400.
  EXPECT_EQ(pt.same_mode_probs[0][0], 98);
  // These fit 1 + 255 * w / (total + 1) in whole numbers, where w is the weight of one branch at
  // the node. Node 0 has 7100 of 8400, giving 216. Node 3 is 1 because its branch holds only the
  // excluded mode 0.
  const uint8_t want[9] = {216, 26, 138, 1, 168, 73, 213, 153, 253};
  for (int n = 0; n < 9; ++n) EXPECT_EQ(pt.mode_tree_probs[0][0][n], want[n]) << n;

  // With A = 0 the quotient vanishes and the result is 255. With A = B = 255 it is 65025 / 511 =
  // 127, leaving 128.
  pt.mode_stats[1][10 + 4] = 0;
  pt.mode_stats[1][10 + 5] = 255;
  pt.mode_stats[1][5] = 255;
  prob_derive_mode_probs(pt);
  EXPECT_EQ(pt.same_mode_probs[1][4], 255);
  EXPECT_EQ(pt.same_mode_probs[1][5], 128);
}

TEST(Vp6MvProbs, DefaultsAndUpdatesInReadOrder) {
  ProbTables pt{};
  prob_load_key(pt, 6);
  EXPECT_EQ(pt.mv_long_probs[1], 164);
  EXPECT_EQ(pt.mv_sign_probs[0], 128);
  EXPECT_EQ(pt.mv_short_probs[1][6], 228);
  EXPECT_EQ(pt.mv_long_bit_probs[0][3], 68);

  // Long and sign flags alternate per component, and only then come the short tables of both
  // components, followed by the long bits of both. Each update has its own value, so one stored in
  // the wrong table or component is noticed.
  BoolEncoder e;
  for (int c = 0; c < 2; ++c) {
    e.put(c == 0, kMvUpdateLongProbs[c]);
    if (c == 0) e.put_prob7(10);
    e.put(c == 1, kMvUpdateSignProbs[c]);
    if (c == 1) e.put_prob7(11);
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 7; ++i) {
      const bool upd = c == 1 && i == 3;
      e.put(upd, kMvUpdateShortProbs[c][i]);
      if (upd) e.put_prob7(12);
    }
  }
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 8; ++i) {
      const bool upd = c == 0 && i == 7;
      e.put(upd, kMvUpdateLongBitProbs[c][i]);
      if (upd) e.put_prob7(13);
    }
  }
  // This marker decodes as 1 right after prob_read_mv only if the reader consumed exactly the bits
  // written above.
  e.put(1, 128);
  const std::vector<uint8_t> data = e.finish();
  BoolDecoder bd{};
  bool_init(bd, data.data(), data.data() + data.size());
  prob_read_mv(pt, bd);
  EXPECT_EQ(bool_decode(bd, 128), 1u);

  // Updated entries hold twice the 7-bit value. Their neighbours keep what prob_load_key set, so
  // an update must not reach the other component.
  EXPECT_EQ(pt.mv_long_probs[0], 20);
  EXPECT_EQ(pt.mv_long_probs[1], 164);
  EXPECT_EQ(pt.mv_sign_probs[0], 128);
  EXPECT_EQ(pt.mv_sign_probs[1], 22);
  EXPECT_EQ(pt.mv_short_probs[1][3], 24);
  EXPECT_EQ(pt.mv_short_probs[0][3], 147);
  EXPECT_EQ(pt.mv_long_bit_probs[0][7], 26);
  EXPECT_EQ(pt.mv_long_bit_probs[1][7], 253);
}

}  // namespace
}  // namespace qdx
