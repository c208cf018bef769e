/*
 * Implements the Win32 module, resource and image calls on dlopen, ELF link maps and SDL. A
 * library name becomes a host path, then one counted Module per real file; the handle is that
 * record's address, checked against the registry before it is followed. Resources are found by
 * looking up the module's table as an exported symbol, and an image goes from its table entry
 * through the BMP decoder into a second registry, which owns it until it is destroyed. Each
 * registry has its own mutex, and no function here holds both.
 */
#include "win32/Win32Module.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Text.h"

namespace {

// The record must stay at one address while its handle is in use. For a library, refs counts the
// LoadLibraryA calls not yet matched by FreeLibrary; the program's record is not counted.
struct Module {
  void* dl = nullptr;
  link_map* map = nullptr;  // tells the module's own exports from its dependencies'
  std::string hostPath;
  unsigned refs = 0;
};

// byPath finds a file that is already loaded, and loaded tells whether a handle is real. Both hold
// the same records and must change together under the mutex. The program's record is in neither,
// so FreeLibrary refuses it.
struct Registry {
  // Recursive: a library's constructors, run inside LoadLibraryA, may ask for modules.
  std::recursive_mutex mutex;
  std::map<std::string, Module*> byPath;  // real host path -> module
  std::set<Module*> loaded;
  Module program;
  bool programReady = false;
};

Registry& Modules() {
  static Registry* registry = new Registry;
  return *registry;
}

bool ProgramHostPath(std::string* out) {
  char host[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
  if (n < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  out->assign(host, static_cast<size_t>(n));
  return true;
}

// The program's record, made on first use. Caller holds the registry lock.
Module* ProgramLocked(Registry& r) {
  if (!r.programReady) {
    // A null name gives dlopen's handle for the main program. If that fails, dl stays null,
    // OwnSymbol finds nothing and the attempt is not repeated.
    r.program.dl = dlopen(nullptr, RTLD_NOW);
    if (r.program.dl) dlinfo(r.program.dl, RTLD_DI_LINKMAP, &r.program.map);
    ProgramHostPath(&r.program.hostPath);
    r.programReady = true;
  }
  return &r.program;
}

// The record of a handle (null: the program), or null with the last error set.
Module* FindLocked(Registry& r, HMODULE handle) {
  if (!handle) return ProgramLocked(r);
  Module* m = reinterpret_cast<Module*>(handle);
  // The pointer is compared but not followed, so a stale handle is turned down without reading its
  // memory.
  if (m == &r.program || r.loaded.count(m)) return m;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = strlen(suffix);
  return s.size() >= n && kp::text::CompareNoCaseAscii(s.c_str() + s.size() - n, suffix) == 0;
}

// "X.dll" -> "X.so"; a name without extension gets ".so"; a trailing dot
// means "no extension" and is dropped; other extensions stay.
std::string LibraryFileName(const std::string& base) {
  // "A.B.dll" gives "A.B.so", "A" gives "A.so" and "A." gives "A". Pass the name without its
  // folder, since a dot in the folder would count as an extension.
  if (!base.empty() && base.back() == '.') return base.substr(0, base.size() - 1);
  if (base.find('.') == std::string::npos) return base + ".so";
  if (EndsWithNoCase(base, ".dll")) return base.substr(0, base.size() - 4) + ".so";
  return base;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The host path of a library name: a name without folder, or with a relative
// folder, is taken from the program's folder.
bool LibraryHostPath(const char* name, std::string* host) {
  std::string text(name);
  size_t slash = text.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? "" : text.substr(0, slash + 1);
  std::string base = LibraryFileName(slash == std::string::npos ? text : text.substr(slash + 1));
  if (base.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  std::string engine;
  // With the program in "\game\", the name "sub\X.dll" gives "\game\sub\X.so". A folder that
  // starts with a separator is used as it stands.
  if (folder.empty() || !IsSeparator(folder[0])) {
    char program[MAX_PATH + 1];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    if (n == 0 || n >= sizeof program) return false;
    engine.assign(program, n);
    size_t cut = engine.find_last_of('\\');
    engine.resize(cut == std::string::npos ? 0 : cut + 1);
  }
  engine += folder + base;
  char out[PATH_MAX];
  if (!kp::platform::HostPathFromEnginePath(engine.c_str(), out, sizeof out)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  host->assign(out);
  return true;
}

// The symbol of name exported by the module itself (not by a library it uses).
void* OwnSymbol(const Module* m, const char* name) {
  if (!m->dl) return nullptr;
  dlerror();
  void* symbol = dlsym(m->dl, name);
  if (!symbol) return nullptr;
  Dl_info info;
  link_map* owner = nullptr;
  // dlsym also searches the libraries the module depends on, so the link map that owns the address
  // is compared with the module's own. If the module's map or the owner cannot be found out, the
  // symbol is accepted as it is.
  if (m->map && dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) &&
      owner != m->map)
    return nullptr;
  return symbol;
}

// --- Images ---------------------------------------------------------------------

struct Image {
  UINT kind;  // IMAGE_ICON or IMAGE_BITMAP
  int width;
  int height;
  std::vector<DWORD> pixels;
};

struct ImageRegistry {
  std::mutex mutex;
  std::set<Image*> images;
};

ImageRegistry& Images() {
  static ImageRegistry* registry = new ImageRegistry;
  return *registry;
}

// Removes and returns the image when it is of that kind; null otherwise.
Image* TakeImage(void* handle, UINT kind) {
  ImageRegistry& r = Images();
  std::lock_guard<std::mutex> lock(r.mutex);
  Image* image = static_cast<Image*>(handle);
  // Membership is tested before kind is read, because a handle outside the set may point to freed
  // memory. Erasing under the lock hands the image to one caller, so two threads cannot both
  // delete it.
  if (!r.images.count(image) || image->kind != kind) return nullptr;
  r.images.erase(image);
  return image;
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Decodes a BMP file into 0xAARRGGBB pixels, scaled to width x height when
// both are not 0.
std::unique_ptr<Image> DecodeBmp(const void* data, DWORD size, int width, int height) {
  SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
  if (!rw) return nullptr;
  // The 1 makes SDL close the stream, also when decoding fails.
  SurfacePtr decoded(SDL_LoadBMP_RW(rw, 1));
  if (!decoded) return nullptr;
  SurfacePtr argb(SDL_ConvertSurfaceFormat(decoded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!argb) return nullptr;
  if (width > 0 && height > 0 && (width != argb->w || height != argb->h)) {
    SurfacePtr scaled(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!scaled) return nullptr;
    // With blending off, colour and alpha are copied as they are; blending would mix them with the
    // new surface's zeroed pixels.
    SDL_SetSurfaceBlendMode(argb.get(), SDL_BLENDMODE_NONE);
    if (SDL_BlitScaled(argb.get(), nullptr, scaled.get(), nullptr) != 0) return nullptr;
    argb = std::move(scaled);
  }
  auto image = std::make_unique<Image>();
  image->width = argb->w;
  image->height = argb->h;
  image->pixels.resize(static_cast<size_t>(argb->w) * static_cast<size_t>(argb->h));
  // Rows are copied one by one because pitch, the bytes from one row to the next, may exceed width
  // * 4. The result has no padding, as users of GetImagePixels expect.
  for (int y = 0; y < argb->h; ++y)
    memcpy(&image->pixels[static_cast<size_t>(y) * static_cast<size_t>(argb->w)],
           static_cast<const BYTE*>(argb->pixels) + static_cast<size_t>(y) * argb->pitch,
           static_cast<size_t>(argb->w) * 4);
  return image;
}

}  // namespace

// --- Loading ----------------------------------------------------------------------

HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string host;
  if (!LibraryHostPath(name, &host)) return nullptr;
  char real[PATH_MAX];
  struct stat st;
  // realpath follows links and removes "..", so different spellings of one file reach the same
  // byPath key and share one count. Folders are turned down as missing.
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !realpath(host.c_str(), real)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }

  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  auto found = r.byPath.find(real);
  if (found != r.byPath.end()) {
    ++found->second->refs;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HMODULE>(found->second);
  }
  dlerror();
  // RTLD_NOW makes an unresolved symbol fail the load here instead of a later call. RTLD_LOCAL
  // keeps the library's symbols from serving libraries loaded afterwards.
  void* dl = dlopen(real, RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    // A library it needs that cannot be found reads as a missing module.
    bool missing = why && strstr(why, "cannot open shared object file");
    if (!missing) {
      std::string text = std::string("LoadLibrary: ") + (why ? why : real) + "\n";
      OutputDebugStringA(text.c_str());
    }
    SetLastError(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  auto module = std::make_unique<Module>();
  module->dl = dl;
  dlinfo(dl, RTLD_DI_LINKMAP, &module->map);
  module->hostPath = real;
  module->refs = 1;
  Module* m = module.release();
  r.byPath[real] = m;
  r.loaded.insert(m);
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<HMODULE>(m);
}

BOOL FreeLibrary(HMODULE handle) {
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  Module* m = reinterpret_cast<Module*>(handle);
  if (!handle || !r.loaded.count(m)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (--m->refs == 0) {
    // The record leaves both containers before dlclose runs the library's destructors, so a lookup
    // made from them no longer finds it.
    r.loaded.erase(m);
    r.byPath.erase(m->hostPath);
    dlclose(m->dl);
    delete m;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE handle, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  char symbolName[32];
  // An ordinal is a number in pointer form and must not be read as text: 12 becomes "Ordinal_12".
  // The longest, "Ordinal_65535", fits the buffer.
  if (IS_INTRESOURCE(name)) {
    snprintf(symbolName, sizeof symbolName, "Ordinal_%u",
             static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    name = symbolName;
  }
  Registry& r = Modules();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  Module* m = FindLocked(r, handle);
  if (!m) return nullptr;
  void* symbol = OwnSymbol(m, name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

HMODULE GetModuleHandleA(LPCSTR name) {
  Registry& r = Modules();
  if (!name) {
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return reinterpret_cast<HMODULE>(ProgramLocked(r));
  }
  std::string text(name);
  size_t slash = text.find_last_of("\\/");
  const bool withFolder = slash != std::string::npos;
  std::string base = LibraryFileName(withFolder ? text.substr(slash + 1) : text);
  std::string host;
  if (withFolder) {
    char real[PATH_MAX];
    if (!LibraryHostPath(name, &host) || !realpath(host.c_str(), real)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    host = real;
  }
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  for (Module* m : r.loaded) {
    if (withFolder) {
      if (m->hostPath == host) return reinterpret_cast<HMODULE>(m);
      continue;
    }
    // Host paths are UTF-8, while the wanted name is compared as code page 932, so the file name
    // is converted first. If loaded files in two folders share a name, the one first in the set's
    // pointer order is returned.
    std::string file = kp::text::Utf8ToCp932(m->hostPath.substr(m->hostPath.rfind('/') + 1));
    if (kp::text::CompareNoCaseAscii(file.c_str(), base.c_str()) == 0)
      return reinterpret_cast<HMODULE>(m);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

namespace kp::platform {

bool GetModuleHostPath(HMODULE handle, char* out, size_t outSize) {
  std::string path;
  {
    Registry& r = Modules();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    Module* m = FindLocked(r, handle);
    if (!m) return false;
    // An empty path stands for the program from here on.
    if (m != &r.program) path = m->hostPath;
  }
  // The program's path is read each time: the file may have been moved.
  if (path.empty() && !ProgramHostPath(&path)) return false;
  if (!out || path.size() >= outSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

bool GetImagePixels(HANDLE handle, ImagePixels* out) {
  ImageRegistry& r = Images();
  std::lock_guard<std::mutex> lock(r.mutex);
  Image* image = static_cast<Image*>(handle);
  if (!out || !r.images.count(image)) return false;
  out->width = image->width;
  out->height = image->height;
  // The pointer is used after the lock is released, so the caller must keep the image from being
  // destroyed meanwhile.
  out->pixels = image->pixels.data();
  return true;
}

}  // namespace kp::platform

// --- Resources --------------------------------------------------------------------

HRSRC FindResourceA(HMODULE handle, LPCSTR name, LPCSTR type) {
  const KP_RESOURCE_ENTRY* table = nullptr;
  {
    Registry& r = Modules();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    Module* m = FindLocked(r, handle);
    if (!m) return nullptr;
    // The table lies in the module's own memory and no reference is taken, so a returned entry is
    // good only while the module stays loaded.
    table = static_cast<const KP_RESOURCE_ENTRY*>(OwnSymbol(m, KP_RESOURCE_TABLE_SYMBOL));
  }
  if (!type || !IS_INTRESOURCE(type) || !table) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  const DWORD wantedType = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(type));
  // Decides the error: if the table holds only icon 5, asking for icon 6 reports a missing name,
  // and asking for a bitmap reports a missing type. A null or textual name matches nothing.
  bool typeSeen = false;
  for (const KP_RESOURCE_ENTRY* e = table; e->type != 0; ++e) {
    if (e->type != wantedType) continue;
    typeSeen = true;
    if (name && IS_INTRESOURCE(name) && e->id == reinterpret_cast<ULONG_PTR>(name))
      return reinterpret_cast<HRSRC>(const_cast<KP_RESOURCE_ENTRY*>(e));
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? reinterpret_cast<const KP_RESOURCE_ENTRY*>(resource)->size : 0;
}

// The table entry's address serves as both HRSRC and HGLOBAL. Nothing is allocated, so there is
// nothing to release.
HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL resource) {
  return resource ? const_cast<void*>(static_cast<const KP_RESOURCE_ENTRY*>(resource)->data)
                  : nullptr;
}

// --- Icons and bitmaps ------------------------------------------------------------

HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) {
  if (type != IMAGE_ICON && type != IMAGE_BITMAP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HRSRC resource = FindResourceA(instance, name, type == IMAGE_ICON ? RT_GROUP_ICON : RT_BITMAP);
  if (!resource) return nullptr;
  // A bitmap gets 0 x 0, which DecodeBmp reads as no scaling. An icon asked for as 16 x 0 becomes
  // 16 x 32 with LR_DEFAULTSIZE and stays unscaled without it.
  if (type == IMAGE_BITMAP) {
    width = height = 0;
  } else if (flags & LR_DEFAULTSIZE) {
    if (width == 0) width = 32;
    if (height == 0) height = 32;
  }
  std::unique_ptr<Image> image = DecodeBmp(LockResource(LoadResource(instance, resource)),
                                           SizeofResource(instance, resource), width, height);
  if (!image) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // DecodeBmp leaves kind unset; it must be filled in before the image enters the registry, where
  // TakeImage compares it.
  image->kind = type;
  ImageRegistry& r = Images();
  std::lock_guard<std::mutex> lock(r.mutex);
  Image* made = image.release();
  r.images.insert(made);
  return made;
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HBITMAP>(LoadImageA(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

BOOL DestroyIcon(HICON icon) {
  Image* image = TakeImage(icon, IMAGE_ICON);
  if (!image) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete image;
  return TRUE;
}

bool kp::platform::DeleteBitmapImage(HGDIOBJ object) {
  // An icon's handle gives null here and the icon stays alive. Deleting null does nothing, and no
  // last error is set.
  Image* image = TakeImage(object, IMAGE_BITMAP);
  delete image;
  return image != nullptr;
}
