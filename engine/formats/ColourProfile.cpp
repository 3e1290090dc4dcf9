/*
 * Builds ICC profile bytes with lcms2 for RGB of given CIE xy chromaticities and one tone curve,
 * chosen by an H.273 transfer code or a PNG gamma. ProfileForTransfer and ProfileForGamma each
 * build one curve, which RgbProfile uses for all three channels before Save serializes the
 * profile. A failure at any step gives an empty vector. Curves and profiles are released by the
 * unique_ptr deleters when each function returns.
 */
#include "engine/formats/ColourProfile.h"

#include <lcms2.h>

#include <cstring>
#include <memory>

namespace tintavo {

namespace {

struct ProfileClose {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct CurveFree {
    void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveFree>;

// lcms2 is called twice: first with no buffer to learn the size, then to write the bytes. The
// resize keeps only the count that the second call reports.
std::vector<std::uint8_t> Save(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (profile == nullptr || cmsSaveProfileToMem(profile, nullptr, &size) == 0 || size == 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes(size);
    if (cmsSaveProfileToMem(profile, bytes.data(), &size) == 0) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> RgbProfile(const Chromaticities& p, cmsToneCurve* curve) {
    if (curve == nullptr) {
        return {};
    }
    // lcms2 takes each point as xyY, but only x and y matter here, so Y is set to 1.0.
    const cmsCIExyY white{p.WhiteX, p.WhiteY, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {p.RedX, p.RedY, 1.0}, {p.GreenX, p.GreenY, 1.0}, {p.BlueX, p.BlueY, 1.0}};
    // The caller keeps ownership of `curve` and frees it only after the profile has been saved.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const std::unique_ptr<void, ProfileClose> profile(
        cmsCreateRGBProfile(&white, &primaries, curves));
    return Save(profile.get());
}

// lcms2's parametric curve 4: Y = (aX + b)^g for X >= d, else cX.
CurvePtr SegmentedCurve(double gamma, double a, double b, double c, double d) {
    // The parameters are passed in the order that type 4 reads them. For sRGB at X = 0.04045, cX
    // gives 0.00313, and ((X + 0.055) / 1.055)^2.4 also gives about 0.00313, so the two pieces
    // meet.
    const cmsFloat64Number parameters[5] = {gamma, a, b, c, d};
    return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, parameters));
}

} // namespace

bool PrimariesForCode(int code, Chromaticities& primaries) {
    // Each initializer follows the field order of Chromaticities: white x and y, then red, green
    // and blue. Codes 6 and 7 share one set.
    switch (code) {
    case 1:
        primaries = SrgbChromaticities;
        return true;
    case 4:
        primaries = {0.310, 0.316, 0.67, 0.33, 0.21, 0.71, 0.14, 0.08};
        return true;
    case 5:
        primaries = {0.3127, 0.3290, 0.64, 0.33, 0.29, 0.60, 0.15, 0.06};
        return true;
    case 6:
    case 7:
        primaries = {0.3127, 0.3290, 0.630, 0.340, 0.310, 0.595, 0.155, 0.070};
        return true;
    case 8:
        primaries = {0.310, 0.316, 0.681, 0.319, 0.243, 0.692, 0.145, 0.049};
        return true;
    case 9:
        primaries = {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
        return true;
    case 11:
        primaries = {0.314, 0.351, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
        return true;
    case 12:
        primaries = {0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
        return true;
    case 22:
        primaries = {0.3127, 0.3290, 0.630, 0.340, 0.295, 0.605, 0.155, 0.077};
        return true;
    default:
        return false;
    }
}

std::vector<std::uint8_t> ProfileForTransfer(const Chromaticities& primaries, int transfer) {
    CurvePtr curve;
    switch (transfer) {
    case 1: // BT.709, and the same curve under other names
    case 6:
    case 14:
    case 15:
        // This is the inverse of BT.709's camera curve, with an exponent of 1 / 0.45 ≈ 2.222. An
        // encoded value of 0.081 maps to 0.081 / 4.5 = 0.018 of linear light.
        curve = SegmentedCurve(1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081);
        break;
    case 4:
        curve = CurvePtr(cmsBuildGamma(nullptr, 2.2));
        break;
    case 5:
        curve = CurvePtr(cmsBuildGamma(nullptr, 2.8));
        break;
    case 8:
        curve = CurvePtr(cmsBuildGamma(nullptr, 1.0));
        break;
    case 13:
        curve = SegmentedCurve(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045);
        break;
    default:
        return {};
    }
    return RgbProfile(primaries, curve.get());
}

std::vector<std::uint8_t> ProfileForGamma(const Chromaticities& primaries, double fileGamma) {
    // The negated test also rejects NaN. A gAMA of 0.45455 becomes a curve with exponent 1 /
    // 0.45455 ≈ 2.2.
    if (!(fileGamma > 0.0 && fileGamma <= 1.0)) {
        return {};
    }
    const CurvePtr curve(cmsBuildGamma(nullptr, 1.0 / fileGamma));
    return RgbProfile(primaries, curve.get());
}

} // namespace tintavo
