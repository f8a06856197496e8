// The pixel spool on Windows: hidden files opened to be deleted on close, so they vanish however
// the process ends; a new file, beside the target or in the temporary folder, whenever the last
// one takes no more bytes.
#include "platform/pixel_spool.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/win32/output_file_impl.h"
#include "platform/win32/system_text.h"

namespace kelvaro {
namespace {

HANDLE OpenVanishing(const std::wstring& folder, DWORD* error) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = folder + L".kelvaro-pixels-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1));
    const HANDLE file = CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    *error = GetLastError();
    if (*error != ERROR_FILE_EXISTS && *error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// The serial number of the volume that holds the file or folder; 0 when it cannot be had.
DWORD VolumeOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(file, &info) ? info.dwVolumeSerialNumber : 0;
}

DWORD VolumeOfFolder(const std::wstring& folder) {
  const HANDLE dir = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return 0;
  const DWORD volume = VolumeOf(dir);
  CloseHandle(dir);
  return volume;
}

}  // namespace

struct PixelSpool::Impl {
  ~Impl();
  bool Open(const std::wstring* folder);
  void Write(const std::uint8_t* data, std::size_t n);
  bool failed() const { return !error_.empty(); }
  bool LeaveVolume(DWORD volume);
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n);
  // A new file for the bytes from size_ on, in the place of the last file when it may still grow,
  // else in the other one. False, with error_ set, when no place takes one.
  bool NextPiece();
  // Copies every byte so far into new files in another place and closes the old ones; false, with
  // error_ set, when no place takes them.
  bool MoveAway();
  void Fail(const std::string& reason);

  struct Place {
    std::wstring folder;  // ending in a backslash
    std::string shown;    // the place in messages
    DWORD error = 0;      // why it took no more bytes; 0 while it may
  };
  struct Piece {
    HANDLE file;
    std::uint64_t start, size;  // where its bytes lie in the whole
  };
  std::vector<Place> places_;
  std::size_t place_ = 0;  // the place of the last piece
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::string error_;
};

PixelSpool::Impl::~Impl() {
  for (const Piece& p : pieces_) CloseHandle(p.file);
}

bool PixelSpool::Impl::Open(const std::wstring* folder) {
  if (folder) places_.push_back({*folder, "beside the file"});
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) {
    places_.push_back({std::wstring(temp, n), "in " + Utf8FromWide(std::wstring(temp, n))});
  }
  if (places_.empty()) {
    Fail("no temporary folder (temporary file of the rows)");
    return false;
  }
  return NextPiece();
}

bool PixelSpool::Impl::NextPiece() {
  // The last place first, unless it has just refused bytes.
  for (std::size_t k = 0; k < places_.size(); ++k) {
    const std::size_t i = (place_ + k) % places_.size();
    Place& place = places_[i];
    if (place.error != 0) continue;
    DWORD error = 0;
    const HANDLE file = OpenVanishing(place.folder, &error);
    if (file == INVALID_HANDLE_VALUE) {
      place.error = error;
      continue;
    }
    pieces_.push_back({file, size_, 0});
    place_ = i;
    return true;
  }
  std::string reason;
  for (const Place& p : places_) {
    reason += (reason.empty() ? "" : ", ") + SystemErrorText(p.error) + " " + p.shown;
  }
  Fail(reason + " (temporary file of the rows)");
  return false;
}

void PixelSpool::Impl::Write(const std::uint8_t* data, std::size_t n) {
  while (n > 0 && !failed()) {
    Piece& piece = pieces_.back();
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(piece.file, data, chunk, &written, nullptr)) {
      // A file that took bytes may be followed by another in the same place (a limit on the size
      // of one file); a place where a new file takes none is done with, and what it holds moves
      // to the other, so that the target's disk has its room back for the target.
      const DWORD error = GetLastError();
      if (piece.size > 0) {
        if (!NextPiece()) return;
      } else {
        places_[place_].error = error;
        if (!MoveAway()) return;
      }
      continue;
    }
    data += written;
    n -= written;
    piece.size += written;
    size_ += written;
  }
}

bool PixelSpool::Impl::LeaveVolume(DWORD volume) {
  if (volume == 0 || std::none_of(pieces_.begin(), pieces_.end(), [volume](const Piece& p) {
        return VolumeOf(p.file) == volume;
      })) {
    return false;
  }
  bool elsewhere = false;
  for (Place& place : places_) {
    if (VolumeOfFolder(place.folder) == volume) place.error = ERROR_DISK_FULL;
    elsewhere = elsewhere || place.error == 0;
  }
  return elsewhere && MoveAway();
}

bool PixelSpool::Impl::MoveAway() {
  std::vector<Piece> old;
  old.swap(pieces_);
  size_ = 0;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  if (NextPiece()) {
    for (const Piece& p : old) {
      for (std::uint64_t at = 0; at < p.size && !failed();) {
        const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), p.size - at));
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(p.file, buffer.data(), want, &got, &where) || got == 0) {
          Fail(SystemErrorText(got == 0 ? ERROR_HANDLE_EOF : GetLastError()) +
               " (temporary file of the rows)");
          break;
        }
        Write(buffer.data(), got);  // may move again
        at += got;
      }
    }
  }
  for (const Piece& p : old) CloseHandle(p.file);
  return !failed();
}

bool PixelSpool::Impl::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; n > 0 && !failed();) {
    const Piece& p = pieces_[i];
    if (offset >= p.start + p.size) {
      if (++i == pieces_.size())
        Fail(SystemErrorText(ERROR_HANDLE_EOF));  // beyond what was written
      continue;
    }
    const std::uint64_t within = offset - p.start;
    const DWORD want =
        static_cast<DWORD>(std::min<std::uint64_t>({n, p.size - within, std::uint64_t{1} << 30}));
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(within);
    where.OffsetHigh = static_cast<DWORD>(within >> 32);
    DWORD got = 0;
    if (!ReadFile(p.file, data, want, &got, &where) || got == 0) {
      Fail(SystemErrorText(got == 0 ? ERROR_HANDLE_EOF : GetLastError()) +
           " (temporary file of the rows)");
      return false;
    }
    data += got;
    n -= got;
    offset += got;
  }
  return !failed();
}

void PixelSpool::Impl::Fail(const std::string& reason) {
  if (error_.empty()) error_ = reason;
}

PixelSpool::PixelSpool() : impl_(std::make_unique<Impl>()) {}
PixelSpool::~PixelSpool() = default;
bool PixelSpool::Open(const OutputFile* out) {
  return impl_->Open(out && !out->impl().folder_.empty() ? &out->impl().folder_ : nullptr);
}
void PixelSpool::Write(const std::uint8_t* data, std::size_t n) { impl_->Write(data, n); }
bool PixelSpool::failed() const { return impl_->failed(); }
bool PixelSpool::MoveOffDiskOf(const OutputFile& out) {
  return out.impl().file_ != INVALID_HANDLE_VALUE && impl_->LeaveVolume(VolumeOf(out.impl().file_));
}
bool PixelSpool::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  return impl_->ReadAt(offset, data, n);
}
const std::string& PixelSpool::error() const { return impl_->error_; }

}  // namespace kelvaro
