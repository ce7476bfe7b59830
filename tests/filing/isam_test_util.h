// Shared pieces of the keyed-file engine tests: a scratch directory that is
// the current directory while a test runs, an engine with a ring of a chosen
// size, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filing/btree.h"
#include "filing/isam.h"
#include "filing/page_ring.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "qvtest.h"

namespace isamtest {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Patches bytes of a file in place.
inline void Patch(const std::string& path, std::size_t at, const Bytes& b) {
  Bytes f = ReadFile(path);
  if (f.size() < at + b.size()) f.resize(at + b.size());
  for (std::size_t i = 0; i < b.size(); ++i) f[at + i] = b[i];
  WriteFile(path, f);
}

inline Bytes Le32(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u >> 16),
          static_cast<unsigned char>(u >> 24)};
}

inline int32_t At32(const Bytes& b, std::size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// A scratch directory under /tmp, the current directory while alive.
struct ScratchDir : qvtest::ScratchDir {
  ScratchDir() : qvtest::ScratchDir("isamtest") {}
};

// A test with a scratch directory, a fresh heap arena and an engine.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    plat::ClearFileFaults();
    plat::FailNthAlloc(0);
    plat::HeapReset();
    isam::InitEngine(e);
  }
  void TearDown() override {
    plat::ClearFileFaults();
    plat::FailNthAlloc(0);
    for (isam::FileBlock* fb : std::vector<isam::FileBlock*>(e.OpenList)) {
      isam::FileBlock* f = fb;
      isam::CloseFileBlock(e, f);
    }
    isam::FreePageBuffers(e);
  }
  // A ring of exactly n buffers.
  int Ring(int n) {
    int32_t keep = static_cast<int32_t>(plat::MemAvail()) - n * isam::kBufferBytes;
    return isam::AllocPageBuffers(e, keep);
  }
  // Makes, closes and opens a block, as a new database is set up.
  isam::FileBlock* MakeOpen(const std::string& name, int32_t len, std::vector<isam::KeySpec> keys) {
    isam::FileBlock* fb = nullptr;
    keys.resize(10);
    int n = 0;
    for (auto& k : keys) n += k.length != 0;
    EXPECT_TRUE(isam::MakeFileBlock(e, fb, name, len, n, keys.data())) << e.LastError;
    EXPECT_TRUE(isam::CloseFileBlock(e, fb)) << e.LastError;
    std::string data, index;
    isam::SplitBlockName(name, data, index);
    EXPECT_TRUE(isam::OpenFileBlock(e, fb, data, index, false)) << e.LastError;
    return fb;
  }
  ScratchDir dir;
  isam::Isam e;
};

inline PStr K(const std::string& s) { return PStr(s); }

}  // namespace isamtest
