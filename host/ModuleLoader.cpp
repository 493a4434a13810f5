/*
 * Loads a VST 2.4 module, finds its entry point and drives the effect record it returns. load sets
 * handle_ and effect_, open switches the plug-in on and sets opened_, and close undoes whichever
 * of these steps were reached. The order is load, open, dispatch as needed, close; the destructor
 * closes as well. Platform differences stay in the three library helpers.
 */
#include "host/ModuleLoader.h"

#include "vst/Opcodes.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using EntryProc = AEffect*(VSTCALLBACK*)(audioMasterCallback);

void* openLibrary(const std::string& path, std::string& error)
{
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr)
        error = "cannot load '" + path + "' as a module (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Kept in a variable because dlerror clears its message: a second call would return null.
        const char* reason = dlerror();
        error = "cannot load '" + path + "' as a module: " + (reason != nullptr ? reason : "unknown error");
    }
    return handle;
#endif
}

void* findSymbol(void* handle, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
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
    void* entry = findSymbol(handle_, "VSTPluginMain");
    if (entry == nullptr)
        entry = findSymbol(handle_, "main");
    if (entry == nullptr) {
        error_ = "'" + path + "' is not a VST 2.4 plug-in: it exports neither VSTPluginMain nor main";
        close();
        return false;
    }
    AEffect* effect = reinterpret_cast<EntryProc>(entry)(callback);
    if (effect == nullptr) {
        error_ = "the plug-in in '" + path + "' returned no effect";
        close();
        return false;
    }
    // effect_ is not yet set, so close unloads the library without sending opcodes to a record
    // that is no VST effect.
    if (effect->magic != kEffectMagic) {
        error_ = "the plug-in in '" + path + "' returned a record without the VST magic number";
        close();
        return false;
    }
    effect_ = effect;
    return true;
}

VstIntPtr ModuleLoader::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const
{
    return effect_ != nullptr ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

// Rate and block size go before effMainsChanged, so that the plug-in knows them when it is
// switched on.
void ModuleLoader::open(float sampleRate, VstInt32 blockSize)
{
    if (effect_ == nullptr)
        return;
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
    opened_ = true;
}

// Goes backwards: off, effClose, then unload, because the dispatcher's code lives in the library.
// effClose is sent even if open was never called. The cleared members make a second call do
// nothing.
void ModuleLoader::close()
{
    if (effect_ != nullptr) {
        if (opened_)
            dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
        effect_ = nullptr;
        opened_ = false;
    }
    if (handle_ != nullptr) {
        closeLibrary(handle_);
        handle_ = nullptr;
    }
}
