// Opens a zip archive with Python's zipfile (an independent reader) and answers what it found:
// per entry its name, method, DOS date, flags, extra-field ids, content, whether the CRC checks
// out and whether the stored bytes equal zlib's raw Deflate at level 6; and whether any ZIP64
// record is present. Header-only; needs python3.
#pragma once

#include "lib/json.h"
#include "platform/process_output.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vx::testing {

inline constexpr const char *kZipInspectScript = R"PY(
import json, struct, sys, zipfile, zlib
path = sys.argv[1]
raw = open(path, 'rb').read()
out = {'entries': [], 'zip64': b'PK\x06\x06' in raw or b'PK\x06\x07' in raw}
with zipfile.ZipFile(path) as z:
    out['badCrc'] = z.testzip()
    for info in z.infolist():
        data = z.read(info.filename)
        offset = info.header_offset
        name_len, extra_len = struct.unpack('<HH', raw[offset + 26:offset + 30])
        start = offset + 30 + name_len + extra_len
        stored = raw[start:start + info.compress_size]
        deflate = zlib.compressobj(6, zlib.DEFLATED, -15)
        ids, extra = [], info.extra
        while len(extra) >= 4:
            tag, size = struct.unpack('<HH', extra[:4])
            ids.append(tag)
            extra = extra[4 + size:]
        local_extra = raw[offset + 30 + name_len:start]
        while len(local_extra) >= 4:
            tag, size = struct.unpack('<HH', local_extra[:4])
            ids.append(tag)
            local_extra = local_extra[4 + size:]
        out['entries'].append({
            'name': info.filename,
            'method': info.compress_type,
            'date': list(info.date_time),
            'encrypted': bool(info.flag_bits & 1),
            'extraIds': ids,
            'content': data.decode('utf-8'),
            'level6': stored == deflate.compress(data) + deflate.flush(),
        })
print(json.dumps(out))
)PY";

inline Json inspect_zip(const std::filesystem::path &archive) {
    TempDir dir;
    write_file(dir / "inspect.py", kZipInspectScript);
    auto run = platform::run_with_output(
        {"python3", {(dir / "inspect.py").string(), archive.string()}}, std::chrono::seconds(60));
    if (!run || !run->finished || run->status->code != 0)
        throw std::runtime_error("python3 could not read the archive: " +
                                 (run ? run->err : run.error().text));
    return Json::parse(run->out);
}

} // namespace vx::testing
