// Shared pieces of the sharing-layer tests: stations (an engine each, with a
// ring of a chosen size), a small database of named records with a unique and
// a duplicates index, its model, and the session workload that the crash and
// stress tests run.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "filing/netisam.h"
#include "isam_test_util.h"
#include "isamcheck_core.h"
#include "platform/netware.h"
#include "qvtest.h"

namespace nettest {

using isam::FileBlock;
using isam::Isam;

// Records of 40 bytes: 4 bytes the engine's, the name (10, key 1, unique),
// the group (4, key 2, duplicates), a payload.
constexpr int32_t kRecLen = 40;
constexpr int kNameAt = 4, kNameLen = 10, kGroupAt = 14, kGroupLen = 4, kPayloadAt = 18;

struct Rec {
  std::string group;
  std::string payload;
  bool operator==(const Rec& o) const { return group == o.group && payload == o.payload; }
};
using Model = std::map<std::string, Rec>;  // by name

inline std::vector<isam::KeySpec> DbKeys() { return {{kNameLen, 0}, {kGroupLen, 1}}; }

inline void Pack(unsigned char* b, const std::string& name, const Rec& r) {
  std::memset(b, 0, kRecLen);
  std::memcpy(b + kNameAt, name.data(), std::min<std::size_t>(name.size(), kNameLen));
  std::memcpy(b + kGroupAt, r.group.data(), std::min<std::size_t>(r.group.size(), kGroupLen));
  std::memcpy(b + kPayloadAt, r.payload.data(), std::min<std::size_t>(r.payload.size(), kRecLen - kPayloadAt));
}

inline std::string Field(const unsigned char* b, int at, int len) {
  std::string s(reinterpret_cast<const char*>(b + at), static_cast<std::size_t>(len));
  return s.substr(0, s.find('\0'));
}

// One station: an engine of its own with a ring of `buffers` page buffers.
struct Station {
  Isam e;
  FileBlock* fb = nullptr;

  // network: claims `connection` (0: the process's own number) for it.
  bool Start(bool network, int buffers, bool ownConnection = true) {
    isam::NetIsamInit(e);
    if (!isam::StartNetIsam(e, network)) return false;
    if (network && !ownConnection) {
      int n = plat::NetWareClaimConnection();
      if (n == 0) return false;
      e.StationNumber = static_cast<int16_t>(n);
    }
    int32_t keep = static_cast<int32_t>(plat::MemAvail()) - buffers * isam::kBufferBytes;
    return isam::AllocPageBuffers(e, keep) == buffers;
  }
  bool Make(const std::string& name, std::vector<isam::KeySpec> keys, int32_t len = kRecLen) {
    int n = static_cast<int>(keys.size());
    keys.resize(10);
    return isam::MakeNetFileBlock(e, fb, name, len, n, keys.data());
  }
  bool Open(const std::string& name) { return isam::OpenNetFileBlock(e, fb, name); }
  bool Close() { return isam::CloseNetFileBlock(e, fb); }
  void End() {
    isam::NetExitProc(e);
    isam::FreePageBuffers(e);
  }
  ~Station() { End(); }

  bool Lock() { return isam::LockFileBlock(e, fb); }
  bool Unlock() { return isam::UnlockFileBlock(e, fb); }

  // Adds a record and its two keys (the lock must be held).
  bool Add(const std::string& name, const Rec& r) {
    unsigned char b[kRecLen];
    Pack(b, name, r);
    int32_t n = 0;
    return isam::AddNetRec(e, fb, &n, b, sizeof b) && isam::AddNetKey(e, fb, 1, n, PStr(name)) &&
           isam::AddNetKey(e, fb, 2, n, PStr(r.group));
  }
  // Removes the named record and its keys; false with 10200 when absent.
  bool Remove(const std::string& name) {
    int32_t n = 0;
    unsigned char b[kRecLen];
    if (!isam::FindNetKey(e, fb, 1, &n, PStr(name)) || !isam::GetNetRec(e, fb, n, b, sizeof b)) return false;
    return isam::DeleteNetKey(e, fb, 1, n, PStr(name)) &&
           isam::DeleteNetKey(e, fb, 2, n, PStr(Field(b, kGroupAt, kGroupLen))) && isam::DeleteNetRec(e, fb, n);
  }

  // The content as the indices list it: every entry of key 1 with its
  // record, checked against key 2. False (and a note) on any mismatch.
  bool Content(Model& out, std::string& note) {
    out.clear();
    std::set<std::pair<std::string, int32_t>> byGroup;
    PStr k;
    int32_t n = 0;
    bool ok = isam::SearchNetKey(e, fb, 1, &n, k);
    for (int guard = 0; ok && guard < 1000000; ++guard) {
      unsigned char b[kRecLen];
      if (!isam::GetNetRec(e, fb, n, b, sizeof b)) {
        note = "record of " + k.Str() + " unreadable: " + std::to_string(e.LastError);
        return false;
      }
      if (Field(b, kNameAt, kNameLen) != k.Str()) {
        note = "key " + k.Str() + " leads to the record of " + Field(b, kNameAt, kNameLen);
        return false;
      }
      out[k.Str()] = Rec{Field(b, kGroupAt, kGroupLen), Field(b, kPayloadAt, kRecLen - kPayloadAt)};
      byGroup.emplace(Field(b, kGroupAt, kGroupLen), n);
      ok = isam::NextNetKey(e, fb, 1, &n, k);
    }
    if (e.LastError != isam::err::kEndOfIndex && e.LastError != isam::err::kNoEntryAtOrAfter) {
      note = "key 1 walk ended with " + std::to_string(e.LastError);
      return false;
    }
    std::set<std::pair<std::string, int32_t>> seen;
    k = PStr("");
    ok = isam::SearchNetKey(e, fb, 2, &n, k);
    for (int guard = 0; ok && guard < 1000000; ++guard) {
      seen.emplace(k.Str(), n);
      ok = isam::NextNetKey(e, fb, 2, &n, k);
    }
    if (e.LastError != isam::err::kEndOfIndex && e.LastError != isam::err::kNoEntryAtOrAfter) {
      note = "key 2 walk ended with " + std::to_string(e.LastError);
      return false;
    }
    if (seen != byGroup) {
      note = "key 2 does not list the records of key 1";
      return false;
    }
    return true;
  }
};

// The session workload: session i adds or removes a few names of a small
// pool (names overlap between sessions), fully determined by the seed.
struct Op {
  bool add;
  std::string name;
  Rec rec;
};

inline std::vector<std::vector<Op>> Sessions(uint32_t seed, int sessions, int pool, int maxOps) {
  std::mt19937 g(seed);
  Model m;
  std::vector<std::vector<Op>> out;
  const char* groups[] = {"A", "BB", "CCC", "DDDD", "E"};
  for (int s = 0; s < sessions; ++s) {
    std::vector<Op> ops;
    int count = 1 + static_cast<int>(g() % static_cast<uint32_t>(maxOps));
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%04u", static_cast<unsigned>(g() % static_cast<uint32_t>(pool)));
      bool present = m.count(name) != 0;
      bool already = false;
      for (const Op& o : ops) already = already || o.name == name;
      if (already) continue;
      Op o{!present, name, {}};
      if (o.add) {
        o.rec.group = groups[g() % 5];
        o.rec.payload = "s" + std::to_string(s) + "." + std::to_string(i);
        m[name] = o.rec;
      } else {
        m.erase(name);
      }
      ops.push_back(o);
    }
    out.push_back(ops);
  }
  return out;
}

inline void ApplyToModel(Model& m, const std::vector<Op>& ops) {
  for (const Op& o : ops) {
    if (o.add)
      m[o.name] = o.rec;
    else
      m.erase(o.name);
  }
}

using qvtest::InChild;

inline bool Full() {
  const char* v = std::getenv("QV_STRESS_FULL");
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace nettest
