#pragma once

// Colour profiles that travel with a picture: built with lcms2 where a file gives only primaries
// and a transfer (HEIF/AVIF nclx, PNG cICP/sRGB/cHRM/gAMA). IsRgbProfile (JpegMetadata.h) says
// which may be embedded into an RGB result.

#include <cstdint>
#include <span>
#include <vector>

namespace tintavo {

// The chromaticities of a picture's primaries and white point (CIE xy).
struct Chromaticities {
    double WhiteX, WhiteY, RedX, RedY, GreenX, GreenY, BlueX, BlueY;
};

// sRGB's (ITU-R BT.709 primaries, D65 white).
inline constexpr Chromaticities SrgbChromaticities{0.3127, 0.3290, 0.64, 0.33,
                                                   0.30,   0.60,   0.15, 0.06};

// The primaries of ITU-T H.273 code `code` (1: BT.709/sRGB, 4: BT.470M, 5: BT.470BG,
// 6 and 7: SMPTE 170M/240M, 8: generic film, 9: BT.2020, 11: DCI-P3, 12: Display P3, 22: EBU
// 3213); false for codes without chromaticities (0, 2 unspecified, 10 XYZ, reserved ones).
bool PrimariesForCode(int code, Chromaticities& primaries);

// An ICC profile (version 4, from lcms2) for RGB of these chromaticities whose encoded values
// follow the transfer of ITU-T H.273 code `transfer` (1, 6, 14, 15: BT.709; 4: gamma 2.2;
// 5: gamma 2.8; 8: linear; 13: sRGB). Empty for a transfer that a curve cannot give (PQ, HLG)
// or that is unknown.
std::vector<std::uint8_t> ProfileForTransfer(const Chromaticities& primaries, int transfer);

// The same for a plain power curve: encoded values are linear light raised to `fileGamma`, as a
// PNG gAMA chunk gives it (0.45455 for a 2.2 display gamma). Empty for a gamma outside (0, 1].
std::vector<std::uint8_t> ProfileForGamma(const Chromaticities& primaries, double fileGamma);

} // namespace tintavo
