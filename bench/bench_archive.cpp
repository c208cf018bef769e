// Opening and reading an archive member, as a ratio to plain reads of the same
// bytes from a loose file, measured interleaved in the same run
// (ratio_vs_loose = loose time / archive time; 1.0 is loose-file speed).
//
// BM_ArchiveMemberRead/<size>: one member of that size in a small archive,
// opened by name through OpenArchiveMemberByName and read whole.
// BM_ArchiveMemberReadOf1024/<size>: the same member among 1024 others, so the
// open includes a full name search.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include "bench/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Lib/app/DataFile.h"
#include "Lib/app/File.h"
#include "Lib/app/Vpak.h"
#include "Lib/app/VpakWriter.h"
#include "win32/Win32.h"

namespace {

using kpbench::NowSeconds;

constexpr DWORD kChunk = 256u << 10;
const std::vector<DWORD> kSizes = {4u << 10, 256u << 10, 4u << 20, 16u << 20};

void Recache(const std::filesystem::path& path);

// Archives and loose copies in a temporary folder, removed at exit.
class BenchData {
 public:
  BenchData() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "kp_bench_archive_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    m_host = tmpl;
    char engine[4096];
    if (!kp::platform::EnginePathFromHostPath(m_host.c_str(), engine, sizeof engine)) return;
    m_folder = std::string(engine) + "\\";

    CVpakWriter small, many;
    for (int i = 0; i < 1024; ++i) {
      std::string name = "filler\\" + std::to_string(i * 7919 % 10007) + ".dat";
      many.AddBytes(name.c_str(), name.data(), name.size());
    }
    for (DWORD size : kSizes) {
      std::string bytes(size, '\0');
      for (DWORD i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 11));
      std::string name = "m";
      name += std::to_string(size);
      name += ".bin";
      small.AddBytes(name.c_str(), bytes.data(), bytes.size());
      many.AddBytes(name.c_str(), bytes.data(), bytes.size());
      FILE* f = std::fopen((m_host + "/" + name).c_str(), "wb");
      if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    }
    m_ok = SUCCEEDED(small.Write((m_folder + "small.arc").c_str())) &&
           SUCCEEDED(many.Write((m_folder + "many.arc").c_str()));
    // The page cache keeps a file in pieces whose size depends on how it was
    // written, and that alone changes read speed. Drop every file from the
    // cache and read it back sequentially, so that all are cached alike.
    for (const auto& entry : std::filesystem::directory_iterator(m_host)) Recache(entry.path());
  }
  ~BenchData() {
    std::error_code error;
    if (!m_host.empty()) std::filesystem::remove_all(m_host, error);
  }
  bool ok() const { return m_ok; }
  const std::string& folder() const { return m_folder; }

 private:
  bool m_ok = false;
  std::string m_host;
  std::string m_folder;
};

void Recache(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  while (read(fd, buffer.get(), 1 << 20) > 0) {
  }
  close(fd);
}

BenchData& Data() {
  static BenchData data;
  return data;
}

bool ReadLoose(const std::string& path, char* buffer, DWORD size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (DWORD done = 0; ok && done < size;) {
    DWORD want = size - done < kChunk ? size - done : kChunk;
    DWORD got = 0;
    ok = ReadFile(h, buffer, want, &got, nullptr) && got == want;
    done += got;
  }
  CloseHandle(h);
  return ok;
}

bool ReadMember(const char* archive, const std::string& member, char* buffer, DWORD size) {
  CArchiveReader reader;
  if (FAILED(OpenArchiveMemberByName(&reader, Data().folder().c_str(), archive, member.c_str())))
    return false;
  bool ok = true;
  for (DWORD done = 0; ok && done < size;) {
    DWORD want = size - done < kChunk ? size - done : kChunk;
    ok = SUCCEEDED(reader.Read(buffer, want));
    done += want;
  }
  return ok;
}

void RunArchiveBench(benchmark::State& state, const char* archive) {
  if (!Data().ok()) {
    state.SkipWithError("could not write the archives");
    return;
  }
  const DWORD size = static_cast<DWORD>(state.range(0));
  std::string member = "m";
  member += std::to_string(size);
  member += ".bin";
  const std::string loose = Data().folder() + member;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  double looseTime = 0, archiveTime = 0;
  bool looseFirst = true;
  for (auto _ : state) {
    // The two reads take turns going first, so neither pays for the other.
    double looseSpan = 0, memberSpan = 0;
    bool looseOk = true, memberOk = true;
    for (int turn = 0; turn < 2; ++turn) {
      double t0 = NowSeconds();
      if ((turn == 0) == looseFirst) {
        looseOk = ReadLoose(loose, buffer.get(), size);
        looseSpan = NowSeconds() - t0;
      } else {
        memberOk = ReadMember(archive, member, buffer.get(), size);
        memberSpan = NowSeconds() - t0;
      }
    }
    looseFirst = !looseFirst;
    if (!looseOk || !memberOk) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(buffer[0]);
    looseTime += looseSpan;
    archiveTime += memberSpan;
    state.SetIterationTime(memberSpan);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["ratio_vs_loose"] = archiveTime > 0 ? looseTime / archiveTime : 0;
}

void BM_ArchiveMemberRead(benchmark::State& state) { RunArchiveBench(state, "small.arc"); }
void BM_ArchiveMemberReadOf1024(benchmark::State& state) { RunArchiveBench(state, "many.arc"); }

// The same with the archives kept open between opens (as the game keeps its
// data archives while it runs).
void RunKeptArchiveBench(benchmark::State& state, const char* archive) {
  VpakKeepArchives(true);
  RunArchiveBench(state, archive);
  VpakKeepArchives(false);
}
void BM_KeptArchiveMemberRead(benchmark::State& state) { RunKeptArchiveBench(state, "small.arc"); }
void BM_KeptArchiveMemberReadOf1024(benchmark::State& state) {
  RunKeptArchiveBench(state, "many.arc");
}

void SizeArgs(benchmark::internal::Benchmark* b) {
  for (DWORD size : kSizes) b->Arg(size);
}

BENCHMARK(BM_ArchiveMemberRead)->Apply(SizeArgs)->UseManualTime();
BENCHMARK(BM_ArchiveMemberReadOf1024)->Apply(SizeArgs)->UseManualTime();
BENCHMARK(BM_KeptArchiveMemberRead)->Apply(SizeArgs)->UseManualTime();
BENCHMARK(BM_KeptArchiveMemberReadOf1024)->Apply(SizeArgs)->UseManualTime();

}  // namespace
