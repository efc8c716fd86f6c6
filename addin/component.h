// The component object the host creates through GetClassObject.
#pragma once

#include "../host/native_api.h"

// One instance per object the host asks for, all sharing a single stack. The host addresses
// properties and methods by number, and calls reach their handlers through the method table.
class CAddInNative final : public IComponentBase {
public:
    CAddInNative();
    ~CAddInNative();

    // IInitDoneBase
    bool FONAXIS_STDCALL Init(void* connection) override;
    bool FONAXIS_STDCALL setMemManager(void* manager) override;
    long FONAXIS_STDCALL GetInfo() override;
    void FONAXIS_STDCALL Done() override;

    // ILanguageExtenderBase
    bool FONAXIS_STDCALL RegisterExtensionAs(WCHAR_T** name) override;
    long FONAXIS_STDCALL GetNProps() override;
    long FONAXIS_STDCALL FindProp(const WCHAR_T* name) override;
    const WCHAR_T* FONAXIS_STDCALL GetPropName(long num, long alias) override;
    bool FONAXIS_STDCALL GetPropVal(long num, tVariant* value) override;
    bool FONAXIS_STDCALL SetPropVal(long num, tVariant* value) override;
    bool FONAXIS_STDCALL IsPropReadable(long num) override;
    bool FONAXIS_STDCALL IsPropWritable(long num) override;
    long FONAXIS_STDCALL GetNMethods() override;
    long FONAXIS_STDCALL FindMethod(const WCHAR_T* name) override;
    const WCHAR_T* FONAXIS_STDCALL GetMethodName(long num, long alias) override;
    long FONAXIS_STDCALL GetNParams(long num) override;
    bool FONAXIS_STDCALL GetParamDefValue(long num, long param, tVariant* value) override;
    bool FONAXIS_STDCALL HasRetVal(long num) override;
    // Registers the calling thread with the stack before a handler runs. A handler that throws
    // still yields true, as the guard swallows the exception.
    bool FONAXIS_STDCALL CallAsProc(long num, tVariant* params, long count) override;
    // Needs a result variant and answers false without one; an exception in the handler also
    // becomes false.
    bool FONAXIS_STDCALL CallAsFunc(long num, tVariant* result, tVariant* params, long count) override;

    // LocaleBase
    void FONAXIS_STDCALL SetLocale(const WCHAR_T* locale) override;

    IAddInDefBase* connection_ptr() const;
    IMemoryManager* memory_manager_ptr() const { return memory_manager; }

private:
    // Guarded by the mutex in component.cpp, since another object's destructor may read it. Null
    // until Init.
    IAddInDefBase* connection;
    // Set by setMemManager and not owned; host_copy returns null without it.
    IMemoryManager* memory_manager;
};
