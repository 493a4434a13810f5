// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/ModuleLoader.h"

#include "vst/Opcodes.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace {

using EntryProc = AEffect*(VSTCALLBACK*)(audioMasterCallback);

void* openLibrary(const std::string& path, std::string& error)
{
#if defined(_WIN32)
    // A name without a folder would be looked up on the DLL search path, not in this folder. No
    // error box may pop up: a command-line host reports the failure itself.
    std::string file = path.find_first_of("/\\:") == std::string::npos ? ".\\" + path : path;
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = LoadLibraryA(file.c_str());
    const DWORD code = module == nullptr ? GetLastError() : 0;
    SetThreadErrorMode(previousMode, nullptr);
    if (module == nullptr) {
        error = "cannot load '" + path + "' as a module (error " + std::to_string(code) + ")";
        if (code == ERROR_MOD_NOT_FOUND)
            error += ": the file, or a DLL it needs, was not found";
        else if (code == ERROR_BAD_EXE_FORMAT)
            error += ": it is not a DLL for this architecture (a 32-bit host needs the 32-bit module, a 64-bit host "
                     "the 64-bit one)";
    }
    return reinterpret_cast<void*>(module);
#else
    // A name without a slash would be looked up on the library search path, not in this folder.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = "cannot load '" + path + "' as a module: " + (reason != nullptr ? reason : "unknown error");
    }
    return handle;
#endif
}

// The address of an entry the module itself exports, or null. On Linux dlsym also searches the
// module's dependencies, where a "main" of some other library must not count as the entry.
void* findEntry(void* handle, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr)
        return nullptr;
    link_map* module = nullptr;
    Dl_info info{};
    link_map* owner = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 || owner != module)
        return nullptr;
    return symbol;
#endif
}

void closeLibrary(void* handle)
{
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

}  // namespace

ModuleLoader::~ModuleLoader() { close(); }

bool ModuleLoader::load(const std::string& path, audioMasterCallback callback)
{
    close();
    error_.clear();
    handle_ = openLibrary(path, error_);
    if (handle_ == nullptr)
        return false;
    void* entry = findEntry(handle_, "VSTPluginMain");
    if (entry == nullptr)
        entry = findEntry(handle_, "main");
    if (entry == nullptr) {
        error_ = "'" + path + "' is not a VST 2.4 plug-in: it exports neither VSTPluginMain nor main";
        unload();
        return false;
    }
    AEffect* effect = reinterpret_cast<EntryProc>(entry)(callback);
    // A record that fails these checks is not ours to close: its dispatcher cannot be trusted.
    if (effect == nullptr) {
        error_ = "the plug-in in '" + path + "' returned no effect (null AEffect)";
        unload();
        return false;
    }
    if (effect->magic != kEffectMagic) {
        error_ = "the plug-in in '" + path + "' returned a record without the VST magic number 'VstP'";
        unload();
        return false;
    }
    if (effect->dispatcher == nullptr) {
        error_ = "the plug-in in '" + path + "' returned a record without a dispatcher";
        unload();
        return false;
    }
    effect_ = effect;
    return true;
}

VstIntPtr ModuleLoader::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const
{
    return effect_ != nullptr ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

void ModuleLoader::open(float sampleRate, VstInt32 blockSize)
{
    if (effect_ == nullptr || opened_)
        return;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
    opened_ = true;
}

void ModuleLoader::close()
{
    if (effect_ != nullptr) {
        if (opened_)
            dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
        effect_ = nullptr;
        opened_ = false;
    }
    unload();
}

void ModuleLoader::unload()
{
    if (handle_ != nullptr) {
        closeLibrary(handle_);
        handle_ = nullptr;
    }
}
