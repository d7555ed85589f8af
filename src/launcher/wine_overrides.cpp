// WINEDLLOVERRIDES for DXVK.
#include "launcher/wine_overrides.h"

#include "launcher/dxvk_dlls.h"
#include "lib/text.h"
#include "platform/file_access.h"

#include <algorithm>
#include <vector>

namespace vx::launcher {

namespace {

// Keeps empty parts: "a;;b" gives "a", "", "b", and an empty text gives one empty part, so callers
// skip those themselves. The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// Compares without case and without the ending, so "D3D11.DLL" and "d3d11" both match the listed
// "d3d11.dll".
bool is_dxvk_dll(std::string_view name) {
    auto lower = text::ascii_lower(name);
    if (lower.ends_with(".dll"))
        lower.resize(lower.size() - 4);
    return std::any_of(kDxvkDlls.begin(), kDxvkDlls.end(), [&](std::string_view dll) {
        return dll.substr(0, dll.size() - 4) == lower;
    });
}

} // namespace

bool has_dxvk_dlls(const std::filesystem::path &folder) {
    return std::any_of(kDxvkDlls.begin(), kDxvkDlls.end(), [&](std::string_view dll) {
        return platform::file_metadata(folder / std::string(dll)).has_value();
    });
}

// With "d3d11,foo=n;bar=b" the result is "foo=n;bar=b;" followed by the DXVK entry; with no
// existing value it is that entry alone.
std::string merge_dll_overrides(std::optional<std::string_view> existing) {
    std::string merged;
    if (existing) {
        for (auto entry : split(*existing, ';')) {
            if (entry.empty())
                continue;
            auto eq = entry.find('=');
            // Without "=", eq is npos and the whole entry is taken as names.
            auto names = entry.substr(0, eq);
            std::string kept;
            for (auto name : split(names, ','))
                if (!name.empty() && !is_dxvk_dll(name))
                    kept += (kept.empty() ? "" : ",") + std::string(name);
            // An entry that named only DXVK DLLs goes entirely, as its mode would be left without
            // a name.
            if (kept.empty())
                continue;
            if (eq != std::string_view::npos)
                kept += entry.substr(eq);
            merged += kept + ";";
        }
    }
    return merged + std::string(kDxvkOverride);
}

} // namespace vx::launcher
