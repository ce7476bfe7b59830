// The filing service in-process for the fuzz targets: requests lent to its
// entry as a client's buffer, the database files' sizes, and the patches that
// damage a database between two rounds of requests.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filing/filer.h"
#include "filing/filer_api.h"
#include "filing/qvfile.h"
#include "harness.h"
#include "platform/netware.h"

namespace qvfuzz {

// The requests of a text: each ends at an empty line (CR CR); at most 301
// bytes go into a zero-filled buffer.
inline std::vector<std::string> Requests(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size() && out.size() < 64) {
    size_t e = text.find("\r\r", at);
    size_t end = e == std::string::npos ? text.size() : e + 2;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// Lends the request to the service; the status word of the reply.
inline uint16_t Serve(const std::string& req) {
  uint8_t buf[301] = {};
  std::memcpy(buf, req.data(), std::min<size_t>(req.size(), sizeof buf));
  qvfile::RequestEntry(buf, std::min<size_t>(req.size(), sizeof buf));
  return static_cast<uint16_t>(buf[0] | buf[1] << 8);
}

// Sizes of the filing database's files ($VFiler / $HFiler .DAT .IX .DIA) below the drive.
inline std::map<std::string, uintmax_t> DatabaseSizes() {
  std::map<std::string, uintmax_t> out;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(Drive(), ec)) {
    std::string n = e.path().filename().string();
    for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if ((n.rfind("$VFILER.", 0) == 0 || n.rfind("$HFILER.", 0) == 0) && e.is_regular_file(ec))
      out[e.path().string()] = e.file_size(ec);
  }
  return out;
}

// Applies patches to the database files: records of a file selector byte, a
// 16-bit little-endian offset, a length byte and that many bytes; a length
// of 0 cuts the file at the offset.
inline void Patch(const std::string& patches) {
  auto sizes = DatabaseSizes();
  if (sizes.empty()) return;
  std::vector<std::string> names;
  for (auto& [n, s] : sizes) names.push_back(n);
  size_t at = 0;
  while (at + 4 <= patches.size()) {
    const std::string& f = names[static_cast<uint8_t>(patches[at]) % names.size()];
    uint32_t off = static_cast<uint8_t>(patches[at + 1]) | static_cast<uint8_t>(patches[at + 2]) << 8;
    size_t len = static_cast<uint8_t>(patches[at + 3]);
    at += 4;
    std::error_code ec;
    uintmax_t size = fs::file_size(f, ec);
    if (ec) continue;
    if (len == 0) {
      if (off < size) fs::resize_file(f, off, ec);
      continue;
    }
    if (off >= size) off = static_cast<uint32_t>(off % (size + 1));
    std::string bytes = patches.substr(at, len);
    at += bytes.size();
    std::string all = qvtest::ReadBytes(f);
    if (off + bytes.size() > all.size()) bytes.resize(all.size() - off);  // damage, never growth
    all.replace(off, bytes.size(), bytes);
    qvtest::WriteBytes(f, all);
  }
}

}  // namespace qvfuzz
