// Builds the conversion record: BT.601 studio-range gains in double precision, packed tables.
#include "output/color_converter.h"

#include "output/mem.h"

namespace qdx {
namespace {

// Toward zero, as the conversion of a double to an integer does.
int32_t trunc_to_int(double x) { return static_cast<int32_t>(x); }

// T(x * 256 + 128) >> 8: the truncation comes before the (flooring) shift, so a negative
// product rounds differently from round-to-nearest (Gv(136) is -6, not -7).
int32_t level(double x) { return trunc_to_int(x * 256.0 + 128.0) >> 8; }

}  // namespace

// A null from mem_alloc is passed on without filling; a record made here goes back through
// color_converter_destroy().
ColorConverter* color_converter_create(int32_t matrix, uint8_t full_range) {
  auto* cc = static_cast<ColorConverter*>(mem_alloc(sizeof(ColorConverter)));
  if (cc != nullptr) color_converter_init(cc, matrix, full_range);
  return cc;
}

void color_converter_init(ColorConverter* cc, int32_t matrix, uint8_t full_range) {
  cc->matrix = matrix;
  cc->full_range = full_range;

  const double kr = 0.299;
  const double kb = 0.114;
  const double kg = 1.0 - kr - kb;
  const double gy = 255.0 / 219.0;
  const double gc = 255.0 / 224.0;
  const double cr_r = 2.0 * (1.0 - kr) * gc;
  const double cb_b = 2.0 * (1.0 - kb) * gc;
  const double cr_g = 2.0 * kr * (1.0 - kr) / kg * gc;
  const double cb_g = 2.0 * kb * (1.0 - kb) / kg * gc;

  cc->y_offset = 16;
  // Adding 0.5 before truncating rounds to nearest, which works because these gains are positive:
  // 1.1644 * 128 = 149.04 gives 149.
  cc->y_scale = trunc_to_int(gy * 128.0 + 0.5);
  cc->v_to_r = trunc_to_int(cr_r * 64.0 + 0.5);
  cc->u_to_b = trunc_to_int(cb_b * 64.0 + 0.5);
  cc->v_to_g = trunc_to_int(cr_g * 64.0 + 0.5);
  cc->u_to_g = trunc_to_int(cb_g * 64.0 + 0.5);
  cc->chroma_offset = 128;

  // The order here is the row order of simd_constants. Halving the luma gain drops its low bit:
  // 149 / 2 = 74.
  const int32_t groups[7] = {cc->y_offset, cc->y_scale / 2, cc->v_to_r,       cc->u_to_b,
                             cc->v_to_g,   cc->u_to_g,      cc->chroma_offset};
  for (int g = 0; g < 7; ++g)
    for (int lane = 0; lane < 4; ++lane)
      cc->simd_constants[g][lane] = static_cast<int16_t>(groups[g]);

  for (int32_t k = 0; k < 256; ++k) {
    const int32_t yk = k < 16 ? 16 : (k > 235 ? 235 : k);
    // This limit bounds the chroma terms to 226 in size, so the + 256 below leaves none of them
    // negative.
    const int32_t ck = k - 128 < -112 ? -112 : (k - 128 > 112 ? 112 : k - 128);
    const int32_t lum = level((yk - 16) * gy);
    const int32_t rv = level(ck * cr_r);
    const int32_t gv = level(-ck * cr_g);
    const int32_t gu = level(-ck * cb_g);
    const int32_t bu = level(ck * cb_b);
    // One multiplication puts lum * 4 into all three fields, the factors being 4, 4 << 10 and 4 <<
    // 20.
    cc->y_table[k] = static_cast<uint32_t>(lum) * (4u + 4096u + 4194304u);
    // The + 256 stops a negative term from borrowing from the field above; 0x400 is the same
    // offset in the blue field, to which V adds nothing. At 128 both chroma tables hold
    // 0x40100400, and their sum 0x80200800 plus packed_bias is 2^32, which wraps to 0.
    cc->v_table[k] = static_cast<uint32_t>(rv + 256) * 4194304u +
                     static_cast<uint32_t>(gv + 256) * 4096u + 0x400u;
    cc->u_table[k] = 0x40000000u + static_cast<uint32_t>(gu + 256) * 4096u +
                     static_cast<uint32_t>(4 * bu + 0x400);
  }
}

void color_converter_destroy(ColorConverter* cc) { mem_free(cc); }

}  // namespace qdx
