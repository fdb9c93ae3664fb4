// Token value categories 5 to 10 and the Huffman token symbol bases.
#include "vp6/tokens.h"

namespace qdx {

const TokenCategory kTokenCategories[6] = {
    {5, 1, {159}},
    {7, 2, {165, 145}},
    {11, 3, {173, 148, 140}},
    {19, 4, {176, 155, 140, 135}},
    {35, 5, {180, 157, 141, 134, 130}},
    {67, 11, {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129}},
};

const uint16_t kTokenSymbolBase[12] = {0, 1, 2, 3, 4, 5, 7, 11, 19, 35, 67, 0};
const uint8_t kTokenSymbolExtraBits[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 11, 0};

}  // namespace qdx
