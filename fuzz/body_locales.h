// Language pairs the body fuzz targets choose from with their first byte.
#pragma once

#include <cstdint>
#include <utility>

inline std::pair<uint32_t, uint32_t> FuzzLocalePair(uint8_t selector) {
  static const std::pair<uint32_t, uint32_t> kPairs[] = {
      {1033, 1049}, {1049, 1033}, {1029, 1049}, {1032, 1045}, {1033, 1054},
      {1041, 1033}, {1033, 1033}, {1037, 1025}, {1033, 1065}, {2052, 1042}};
  return kPairs[selector % (sizeof kPairs / sizeof kPairs[0])];
}
