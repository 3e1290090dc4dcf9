// The product name a file declares (U_ZelkFct.h): chosen among its version values, then
// cleaned of markers, kind and system words.

#include "update/ApplicationDescriptor.h"
#include "update/TextRules.h"
#include "update/U_ZelkFct.h"

#include <string_view>

namespace tintavo {

namespace {

using namespace tintavo::text;

// The Western code page's signs, as this system's 8-bit (UTF-8) text writes them.
constexpr std::string_view kRegisteredSign = "\xC2\xAE";
constexpr std::string_view kTrademarkSign = "\xE2\x84\xA2";

std::string CutLastPart(const std::string& r) {
    const std::size_t sep = r.rfind(' ');
    return Trim(sep == std::string::npos ? std::string_view() : std::string_view(r).substr(0, sep));
}

// The product name's first choice among the version values: the product name, the file
// description or the internal name, by how many words each has.
std::string ChooseNameSource(const FileVersionInfoRec& rec, const std::string& f) {
    const std::string& fd = rec.FileDescription;
    const std::string& pn = rec.ProductName;
    const std::string& in = rec.InternalName;
    std::string r;

    const std::size_t nFD = PartCount(ReplaceAll(fd, " - ", "-"), " -");
    const std::size_t nPN = PartCount(ReplaceAll(pn, " - ", "-"), " ");
    const std::size_t nIN = PartCount(in, " ");
    if (nPN >= 1 && nPN <= 4) {
        r = pn;
    }
    const bool trademarkOk = (nFD < nPN || fd.find('(') != std::string::npos)
                                 ? r.find(kRegisteredSign) != std::string::npos
                                 : true;
    const bool lengthOk = nFD < 4 || (nFD == 4 && !EqualsNoCase(pn, f));
    const bool differs = EqualsNoCase(f, "updater") || pn.empty() || !fd.starts_with(pn);
    if (nFD > 0 && trademarkOk && lengthOk && differs) {
        r = fd;
    }
    if (r.empty()) {
        r = nFD > 0 ? fd : (nPN > 0 ? pn : (nIN > 0 ? in : std::string()));
    }
    if (nIN > 0 && (r.empty() || PartCount(r, " ") > 6)) {
        r = in;
    }
    return r;
}

// The name without a bitness marker, a version number, a trademark or a final full stop.
std::string WithoutMarkers(std::string r) {
    // A bitness marker in brackets at the end: "Tool (64-bit)".
    if (PartCount(r, " ") > 1 && !r.empty() && r.find(')') == r.size() - 1) {
        std::size_t cut = std::string::npos;
        for (const char* marker : {"(64", "(32", "(16"}) {
            const std::size_t at = r.rfind(marker);
            if (at != std::string::npos && (cut == std::string::npos || at > cut)) {
                cut = at;
            }
        }
        if (cut != std::string::npos) {
            r = Trim(std::string_view(r).substr(0, cut));
        }
    }
    // A trailing version number: "Tool 2.1", "Tool V3".
    if (PartCount(r, " ") > 1) {
        const std::string w = LastPart(r, " ");
        bool numeric = !w.empty() &&
                       ((w[0] >= '0' && w[0] <= '9') || w[0] == '.' || w[0] == 'v' || w[0] == 'V');
        for (std::size_t i = 1; numeric && i < w.size(); ++i) {
            numeric = (w[i] >= '0' && w[i] <= '9') || w[i] == '.';
        }
        if (numeric) {
            r = Trim(std::string_view(r).substr(0, r.size() - w.size()));
        }
    }
    if (PartCount(r, " ") > 1 && ContainsNoCase(LastPart(r, " "), "(tm)")) {
        r = CutLastPart(r);
    }
    r = Trim(ReplaceAll(r, kTrademarkSign, ""));
    if (r.size() > 1 && r.back() == '.') {
        r = Trim(std::string_view(r).substr(0, r.size() - 1));
    }
    return r;
}

// The name without the usual words about the file's kind and the system it is made for.
std::string WithoutKindAndSystem(std::string r) {
    for (const char* ending :
         {".exe", ".dll", ".dll loader", "Application", "application file", "main executable"}) {
        r = RemoveEnding(r, ending);
    }
    r = RemoveBeginning(r, "Main executable for");
    r = CleanName(r);
    for (const char* ending :
         {"for Windows", "for Win32", "for Windows NT", "for Windows NT/2000/XP/Vista",
          "for Windows 98/Me/2000/XP", "for Windows XP", "for WindowsNT", "for Win2k/XP",
          "for Windows(R)", "for Windows\xC2\xAE", "for Windows 2000/XP",
          "for Windows 9x/Me/NT/2k/XP", "64-bit", "32-bit"}) {
        r = RemoveEnding(r, ending);
    }
    return r;
}

} // namespace

std::string GetProductName(const std::string& path) {
    const std::string f = FileNameWithoutExt(path);
    std::string r = WithoutMarkers(ChooseNameSource(ReadFileVersionInfo(path), f));
    if (r.empty()) {
        r = ReadDescriptorElement(path, "name");
        if (r.empty()) {
            r = ReadDescriptorElement(path, "filename");
        }
    }
    r = WithoutKindAndSystem(r);
    if (r.empty()) {
        r = f;
    }
    r = Trim(r);
    if (Is64BitImage(path)) {
        r = RemoveEnding(r, " x64");
        r = RemoveEnding(r, " (64 bits)");
        r += " (64 bits)";
    }
    if (r == "?" || r.find("??") != std::string::npos || r.starts_with('$')) {
        r.clear();
    }
    return r;
}

} // namespace tintavo
