#pragma once
// A picture of one colour as a PNG file's bytes, for the fakes that stand in for the image
// hosts: the server relays raster pictures only, and a browser draws these at their size.
#include <cstdint>
#include <string>

namespace TestSupport {

// `width` by `height` pixels (each 1 to 4096) of the colour 0xRRGGBB, 8-bit RGB without
// interlacing. Throws std::invalid_argument for a size outside that range.
std::string solid_png(int width, int height, std::uint32_t rgb);

}  // namespace TestSupport
