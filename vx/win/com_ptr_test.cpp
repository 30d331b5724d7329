#include "vx/win/com_ptr.h"

#include <gtest/gtest.h>

namespace {

class Counted : public IUnknown {
public:
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(ComPtr, ReferenceCountFollowsOwners) {
    Counted obj;
    {
        auto a = VX::Win::ComPtr<IUnknown>::Attach(&obj);
        EXPECT_EQ(obj.refs, 1u);
        VX::Win::ComPtr<IUnknown> b = a;
        EXPECT_EQ(obj.refs, 2u);
        VX::Win::ComPtr<IUnknown> c = std::move(b);
        EXPECT_EQ(obj.refs, 2u);
        EXPECT_FALSE(b);
        VX::Win::ComPtr<IUnknown> d;
        EXPECT_EQ(a.As(&d), S_OK);
        EXPECT_EQ(obj.refs, 3u);
        // Receive() drops the old reference before the call fills it again.
        EXPECT_EQ(a->QueryInterface(IID_IUnknown, d.ReceiveVoid()), S_OK);
        EXPECT_EQ(obj.refs, 3u);
    }
    EXPECT_EQ(obj.refs, 0u);
}

}  // namespace
