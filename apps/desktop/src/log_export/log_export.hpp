#pragma once

// The log export: one plain-text file for a problem report, holding a header line, the connection survey
// of the moment as JSON, a separator and the program's log.

#include <asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/ui/diagnostics.hpp"
#include "engine/engine.hpp"
#include "logbuf/log_state.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib {

// Writes to the export file go through a buffer of this size; a piece larger than its free space goes
// straight through.
inline constexpr std::size_t export_buffer_size = 8 * 1024;
// The ring's lines that stand in for the log files when the sink has none.
inline constexpr std::size_t exported_ring_lines = 2000;

// "Velmoranth {version}, {platform}, {os}\n진단: {json}\n----", an unknown os as an empty text.
std::string log_export_header(const velmoranth_core::engine::Diagnostics& diagnostics,
                              std::string_view diagnostics_json);

// Creates the file at `path` (a new one owner-only; an existing regular file cut to nothing and made
// owner-only), then writes `header`, a line feed and the log: with `log`'s file lock held, the bytes of the
// previous then the current log file, each left out when it cannot be read; when `log` has no file (or is
// null), the last 2000 lines of its ring, each followed by a line feed. Logs nothing.
//
// Refuses, with nothing cut or written, a path that is there and is no regular file once its links are
// followed ("일반 파일에만 로그를 내보낼 수 있습니다"), and one that names, or links to, one of `log`'s
// files, the previous one before it exists included ("로그 파일 자체에는 내보낼 수 없습니다"). The open
// never waits. The error of a failed create, write, flush or close carries the system's text as its outer
// text; whatever was written before stays in the file.
velmoranth_core::util::Status write_log_export(const std::filesystem::path& path, std::string_view header,
                                               const velmoranth_core::logbuf::LogState* log);

// What write_log_export writes, into a descriptor the caller opened and closes: `header`, a line feed and
// the log, flushed. The error carries the system's text as its outer text.
velmoranth_core::util::Status write_log_content(int fd, std::string_view header,
                                                const velmoranth_core::logbuf::LogState* log);

// The body of the command export_logs: a fresh survey (its summary line lands in the log before the copy),
// then the file written on the blocking pool from the installed log sink. "null" once the file is complete.
asio::awaitable<velmoranth_core::util::Result<std::string>> export_logs(
    velmoranth_core::engine::Engine engine, std::filesystem::path path);

}  // namespace velmoranth_desktop_lib
