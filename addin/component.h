// The component object the host creates through GetClassObject.
#pragma once

#include "../host/native_api.h"

class CAddInNative final : public IComponentBase {
public:
    CAddInNative();
    ~CAddInNative() override;

    // IInitDoneBase
    bool Init(void* connection) override;
    bool setMemManager(void* manager) override;
    int32_t GetInfo() override;
    void Done() override;

    // ILanguageExtenderBase
    bool RegisterExtensionAs(WCHAR_T** name) override;
    int32_t GetNProps() override;
    int32_t FindProp(const WCHAR_T* name) override;
    const WCHAR_T* GetPropName(int32_t num, int32_t alias) override;
    bool GetPropVal(int32_t num, tVariant* value) override;
    bool SetPropVal(int32_t num, tVariant* value) override;
    bool IsPropReadable(int32_t num) override;
    bool IsPropWritable(int32_t num) override;
    int32_t GetNMethods() override;
    int32_t FindMethod(const WCHAR_T* name) override;
    const WCHAR_T* GetMethodName(int32_t num, int32_t alias) override;
    int32_t GetNParams(int32_t num) override;
    bool GetParamDefValue(int32_t num, int32_t param, tVariant* value) override;
    bool HasRetVal(int32_t num) override;
    bool CallAsProc(int32_t num, tVariant* params, int32_t count) override;
    bool CallAsFunc(int32_t num, tVariant* result, tVariant* params, int32_t count) override;

    // LocaleBase
    void SetLocale(const WCHAR_T* locale) override;

    IAddInDefBase* connection_ptr() const { return connection; }
    IMemoryManager* memory_manager_ptr() const { return memory_manager; }

private:
    IAddInDefBase* connection;
    IMemoryManager* memory_manager;
};
