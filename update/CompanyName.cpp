// The company a file declares (U_ZelkFct.h): its company name, or else its copyright notice,
// cleaned of copyright and licence words, web addresses and placeholders.

#include "update/ApplicationDescriptor.h"
#include "update/TextRules.h"
#include "update/U_ZelkFct.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tintavo {

namespace {

using namespace tintavo::text;

// The copyright sign as this system's 8-bit (UTF-8) text writes it.
constexpr std::string_view kCopyrightSign = "\xC2\xA9";

bool IsYear(std::string_view word) {
    return word.size() == 4 && ToInt32Def(word, 0) > 1990;
}

bool IsTwoDigitNumber(std::string_view word) {
    return word.size() == 2 && ToInt32Def(word, 0) > 0;
}

} // namespace

std::string CleanName(const std::string& text) {
    std::string_view t = text;
    for (;;) {
        const std::size_t before = t.size();
        // A trailing web address, while something stands before it.
        for (std::size_t sep = t.rfind(' ');
             sep != std::string_view::npos && StartsNoCase(t.substr(sep + 1), "http://");
             sep = t.rfind(' ')) {
            t = Trimmed(t.substr(0, sep));
        }
        t = Trimmed(t);
        t = WithoutBeginning(t, "?");
        t = WithoutEnding(t, " -");
        if (t == "@") {
            t = {};
        }
        // Every step only shortens the text, so an unchanged length is an unchanged text.
        if (t.size() == before) {
            return std::string(t);
        }
    }
}

std::string CleanCompanyName(const std::string& text, const std::string& path) {
    std::string t = text.substr(0, text.find('\r'));
    t = Trim(t);
    if (t == "-") {
        t.clear();
    }
    if (t.empty()) {
        t = ReadDescriptorElement(path, "copyright");
    }
    if (IsAnyOf(t, {"GNU", "See GPL licence", "See GPL license", "GNU GPL License",
                    "Gnu General Public License (GPL, Copyleft)", "GNU General Public License",
                    "GNU General Public License v2"}) ||
        ContainsNoCase(t, "GNU GPL")) {
        t.clear();
    }
    t = RemoveBeginning(t, "Author: ");
    t = RemoveBeginning(t, "Original author: ");
    // A web address after the name, with nothing but the address behind it.
    const auto cutAddress = [&t](std::string_view marker, std::size_t after) {
        const std::size_t at = t.find(marker);
        if (at != std::string::npos && at >= after && t.find(' ', at + 7) == std::string::npos) {
            t = Trim(std::string_view(t).substr(0, at));
        }
    };
    cutAddress("http://", 5);
    cutAddress("www.", 9);
    if (EndsNoCase(t, "L.L.C.")) {
        t = RemoveEnding(t, "L.L.C.") + "LLC";
    }
    std::string_view end = t;
    while (end.size() > 1 && std::string_view("-,;([").find(end.back()) != std::string_view::npos) {
        end = Trimmed(end.substr(0, end.size() - 1));
    }
    t = std::string(end);
    if (IsAnyOf(t, {"TODO:", "Company", "none", "."}) || t.starts_with('$')) {
        t.clear();
    }
    return CleanName(t);
}

namespace {

// Every pass works on a view of the original text, and each step looks at no more than the
// few characters its words need: a long text of short words costs passes, never copies or
// scans of the whole text.
class CopyrightStripper {
public:
    explicit CopyrightStripper(std::string_view text)
        : text_(text), lastDotBefore_(text.size() + 1) {
        std::size_t last = kNone;
        for (std::size_t i = 0; i < text.size(); ++i) {
            lastDotBefore_[i] = last;
            if (text[i] == '.') {
                last = i;
            }
        }
        lastDotBefore_[text.size()] = last;
    }

    std::string Run() const {
        std::string_view t = text_;
        for (;;) {
            const std::string_view before = t;
            t = WithoutRightsPhrases(WithoutLicenceWords(WithoutCopyrightMarks(t)));
            // Every step only shortens the text, so an unchanged length is an unchanged text.
            if (t.size() == before.size()) {
                return std::string(t);
            }
        }
    }

private:
    static constexpr std::size_t kNone = std::string_view::npos;

    // The first part of t (up to the first of the separators) when it has at most `maxLength`
    // characters; nothing when it is longer, which no word sought here is.
    static std::optional<std::string_view>
    FirstWord(std::string_view t, std::string_view separators, std::size_t maxLength) {
        const std::string_view head = t.substr(0, maxLength + 1);
        const std::size_t sep = head.find_first_of(separators);
        if (sep != kNone) {
            return t.substr(0, sep);
        }
        return t.size() <= maxLength ? std::optional(t) : std::nullopt;
    }

    // The same for the last part.
    static std::optional<std::string_view> LastWord(std::string_view t, std::string_view separators,
                                                    std::size_t maxLength) {
        const std::size_t tailLength = std::min(t.size(), maxLength + 1);
        const std::string_view tail = t.substr(t.size() - tailLength);
        const std::size_t sep = tail.find_last_of(separators);
        if (sep != kNone) {
            return tail.substr(sep + 1);
        }
        return t.size() <= maxLength ? std::optional(t) : std::nullopt;
    }

    // Position in t of the last "." before position `end` of t; kNone when there is none.
    std::size_t LastDotBefore(std::string_view t, std::size_t end) const {
        if (t.empty()) {
            return kNone;
        }
        const auto offset = static_cast<std::size_t>(t.data() - text_.data());
        const std::size_t at = lastDotBefore_[offset + end];
        return at == kNone || at < offset ? kNone : at - offset;
    }

    // The copyright words, sign and years at either end of the text.
    static std::string_view WithoutCopyrightMarks(std::string_view t) {
        if (t.ends_with(',')) {
            t.remove_suffix(1);
        }
        if (t.starts_with(',')) {
            t.remove_prefix(1);
        }
        if (const auto w = FirstWord(t, " -", 9);
            w && !t.empty() && IsAnyOf(*w, {"C", "(C)", kCopyrightSign, ",", "copyright", "by"})) {
            t = DropFirst(t, w->size());
        }
        t = WithoutBeginning(t, "(c)");
        t = WithoutBeginning(t, "c)");
        if (const auto w = FirstWord(t, " -,", 4); w && !t.empty() && IsYear(*w)) {
            t = DropFirst(t, w->size());
        }
        // The first "/"-part, when it is a year or two digits.
        if (const std::size_t slash = t.substr(0, 5).find('/'); slash != kNone) {
            const std::string_view w = t.substr(0, slash);
            if (w.size() == 4 || IsTwoDigitNumber(w)) {
                t = DropFirst(t, w.size());
            }
        }
        if (const auto w = LastWord(t, " -", 9);
            w && !t.empty() &&
            (IsAnyOf(*w, {"(C)", kCopyrightSign, ",", "copyright"}) || IsYear(*w) ||
             IsTwoDigitNumber(*w))) {
            t = DropLast(t, w->size() + 1);
        }
        if (t.size() > 1 && t.ends_with('-')) {
            t.remove_suffix(1);
        }
        return t;
    }

    // The text without a licence sentence or an "All Rights Reserved" at its end.
    std::string_view WithoutLicenceWords(std::string_view t) const {
        for (const std::string_view ending :
             {" under GNU General Public License", " under the GPL",
              " under the GNU Public License (GPL)", " under GNU General Public License.",
              " under the GPL.", " under the GNU Public License (GPL).",
              "Freeware licensed under GPL", "This file is set under the General Public License.",
              "GNU General Public License v2", "Gnu General Public License (GPL, Copyleft)",
              ". This software is licensed under the terms of the GNU General Public License."}) {
            if (EndsNoCase(t, ending)) {
                t = DropLast(t, ending.size());
            }
        }
        t = Trimmed(t);
        for (const std::string_view p :
             {" All Rights Reserved.", " All Rights Reserved", " All Rigths Reserved.",
              " All Rigths Reserved", ".All Rights Reserved"}) {
            // The last comma-part is the phrase (which holds no comma).
            if (!t.empty() && EndsNoCase(t, p) &&
                (t.size() == p.size() || t[t.size() - p.size() - 1] == ',')) {
                t = DropLast(t, p.size() + 1);
            }
            // The second-to-last "."-part followed by "." is the phrase.
            if (p.ends_with('.')) {
                const std::size_t last = LastDotBefore(t, t.size());
                const std::string_view word = p.substr(0, p.size() - 1);
                if (last != kNone && last >= word.size() &&
                    EqualsNoCase(t.substr(last - word.size(), word.size()), word)) {
                    const std::size_t start = last - word.size();
                    if (start == 0 || t[start - 1] == '.') {
                        t = DropLast(t, p.size() + 1);
                    }
                }
            }
            if (EndsNoCase(t, p)) {
                t = DropLast(t, p.size() + 1);
            }
        }
        return Trimmed(t);
    }

    // The text without the dashes around it, a final year and the copyright and rights
    // phrases at its beginning and end.
    static std::string_view WithoutRightsPhrases(std::string_view t) {
        if (t.size() > 1) {
            if (t.starts_with('-')) {
                t.remove_prefix(1);
            }
            if (t.ends_with('-')) {
                t.remove_suffix(1);
            }
        }
        if (t.size() > 5 && t.ends_with('.') && ToInt32Def(t.substr(t.size() - 5, 4), 0) > 1990) {
            t = DropLast(t, 5);
        }
        // The sign "\xC2\xA9" as UTF-8, and as UTF-8 read as Western 8-bit text
        // ("\xC3\x82\xC2\xA9").
        static constexpr std::array<std::string_view, 16> kBeginnings = {
            "\xC2\xA9",
            "Copyrights \xC2\xA9",
            "Copyright\xC2\xA9",
            "Copyright(c)",
            "Copyright\xC3\x82\xC2\xA9",
            "Copyrights \xC3\x82\xC2\xA9",
            "Copyright(r)",
            "Copyright?",
            "All rights reserved worldwide",
            "All Rights Reserved (C)",
            "All rights reserved",
            "(C)All rights reserved",
            "All rights reserverd",
            "All Rights Reversed",
            "\xC3\x82\xC2\xA9",
            "\xC2\xA9"};
        for (const std::string_view beginning : kBeginnings) {
            t = WithoutBeginning(t, beginning);
        }
        for (const std::string_view ending :
             {"All rights reserved.", "All right reserved.", "Some right reserved.",
              "No rights reserved.",
              "This software is protected by international and romanian copyright and trade "
              "laws."}) {
            t = WithoutEnding(t, ending);
        }
        return t;
    }

    std::string_view text_;
    std::vector<std::size_t> lastDotBefore_; // for each position, the last "." before it
};

} // namespace

std::string StripCopyright(const std::string& text) {
    return CopyrightStripper(text).Run();
}

std::string GetCompanyName(const std::string& originalPath) {
    const std::string path = RedirectSystemPath(originalPath);
    const FileVersionInfoRec rec = ReadFileVersionInfo(path);
    std::string t = rec.CompanyName;
    const std::string l = Trim(rec.LegalCopyright);
    t = CleanCompanyName(t, path);
    if (t.empty() && !l.empty()) {
        t = CleanCompanyName(l, path);
    }
    const std::string before = t;
    t = StripCopyright(t);
    if (t != before) {
        t = CleanCompanyName(t, path);
    }
    if (t == "?" || t.find("??") != std::string::npos) {
        t.clear();
    }
    return t;
}

} // namespace tintavo
