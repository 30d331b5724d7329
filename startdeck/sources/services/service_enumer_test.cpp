/*
 * Creates real services in the local service manager, runs CServiceEnumer over it and looks the
 * records up by service name, so services that were already installed do not disturb the checks.
 * The TestService objects stay in scope until the checks are done, because their destructors
 * remove the services again. The lookup map points into the enumerator's own list, which ties it
 * to that enumerator and to its latest Enum call. One test swaps the open call for a function that
 * refuses the name held in a global.
 */
#include "startdeck/sources/services/service_enumer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "startdeck/sources/services/service_test_util.h"

using VX::ServiceTest::FixtureImagePath;
using VX::ServiceTest::FreshName;
using VX::ServiceTest::ServiceSettings;
using VX::ServiceTest::TestService;
using VX::Win::UniqueServiceHandle;

namespace {

// Each enumeration needs a new handle, since Enum takes ownership and closes it. The enumerate
// right is enough: the connect right needed to open services comes with every manager handle.
UniqueServiceHandle EnumerateRight() {
    return UniqueServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
}

// name -> record, after one enumeration of the local manager.
std::map<std::wstring, const ServiceInfo*> ByName(const CServiceEnumer& enumer) {
    // The pointers refer to elements of the enumerator's vector, so the map is valid only until
    // the next Enum or the end of the enumerator.
    std::map<std::wstring, const ServiceInfo*> byName;
    for (size_t i = 0; i < enumer.GetCount(); ++i) {
        byName[enumer.GetAt(i).name] = &enumer.GetAt(i);
    }
    return byName;
}

// Compared as written: the service manager reports the image path with its variables unexpanded.
const std::wstring kSvchost = L"%SystemRoot%\\system32\\svchost.exe -k netsvcs";

// SHGetValueW expands REG_EXPAND_SZ data while reading, so the expected text has to go through the
// same expansion in this process.
std::wstring Expanded(const std::wstring& text) {
    // Ample for the one caller: its text has 13 + 150 + 4 = 167 characters before %SystemRoot% is
    // replaced.
    wchar_t out[1024] = {};
    ::ExpandEnvironmentStringsW(text.c_str(), out, 1024);
    return out;
}

TEST(ServiceEnumer, ListsServicesOfBothStatesAndEveryStartTypeButNoDrivers) {
    struct Case {
        const wchar_t* stem;
        DWORD type;
        DWORD startType;
        bool start;
        // False for the two driver types, which SERVICE_WIN32 keeps out of the enumeration.
        bool listed;
    };
    const Case cases[] = {
        {L"vx-running", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, true, true},
        {L"vx-auto", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, false, true},
        {L"vx-demand", SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, false, true},
        {L"vx-disabled", SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, false, true},
        {L"vx-shared", SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START, false, true},
        {L"vx-kernel", SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, false, false},
        {L"vx-fs", SERVICE_FILE_SYSTEM_DRIVER, SERVICE_SYSTEM_START, false, false},
    };
    // Filled in the order of the cases, so services[i] belongs to cases[i]. Owning pointers also
    // remove the services when an ASSERT leaves the test early.
    std::vector<std::unique_ptr<TestService>> services;
    for (const Case& c : cases) {
        ServiceSettings wanted(FreshName(c.stem), c.type, c.startType);
        // Differs from the key name, so a record that mixed up the two names would fail below.
        wanted.displayName = wanted.name + L" shown";
        if (c.type == SERVICE_WIN32_SHARE_PROCESS) {
            wanted.imagePath = kSvchost;
        } else if (c.type & SERVICE_DRIVER) {
            // Only registered, never started, so the path just has to look like a driver's.
            wanted.imagePath = L"system32\\drivers\\vxfake.sys";
        }
        services.push_back(std::make_unique<TestService>(wanted));
        ASSERT_TRUE(services.back()->Created()) << wanted.name;
        if (c.start) {
            ASSERT_TRUE(services.back()->StartAndWaitRunning());
        }
    }

    CServiceEnumer enumer;
    ASSERT_TRUE(enumer.Enum(EnumerateRight()));
    const auto byName = ByName(enumer);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const TestService& service = *services[i];
        SCOPED_TRACE(service.Name());
        const auto found = byName.find(service.Name());
        // Compares presence with the expectation, so a driver that shows up fails as surely as a
        // missing service. It must be an ASSERT because the iterator is dereferenced further down.
        ASSERT_EQ(found != byName.end(), c.listed);
        if (!c.listed) {
            continue;
        }
        const ServiceInfo& info = *found->second;
        ASSERT_NE(info.Config(), nullptr);
        // The mask keeps the own-process and shared-process bits and drops modifier flags, such as
        // the interactive one, that may be set beside them.
        EXPECT_EQ(info.Config()->dwServiceType & SERVICE_WIN32, c.type);
        EXPECT_EQ(info.Config()->dwStartType, c.startType);
        // Among the start types of the listed cases only automatic counts as enabled; demand and
        // disabled do not.
        EXPECT_EQ(info.IsEnabled(), c.startType == SERVICE_AUTO_START);
        EXPECT_EQ(info.DisplayName(), service.Name() + L" shown");
        const std::wstring image =
            c.type == SERVICE_WIN32_SHARE_PROCESS ? kSvchost : FixtureImagePath();
        EXPECT_EQ(info.ImagePath(), image);
        EXPECT_EQ(info.CommandLine(), image);  // no ServiceDll
        // Confirms that the list really covered both states: the first service still runs, while
        // the automatic ones stay stopped because creating them does not start them.
        EXPECT_EQ(service.State(), c.start ? SERVICE_RUNNING : SERVICE_STOPPED);
    }
    // Nor any driver the prefix itself brings.
    for (const ServiceInfo& info : enumer.Items()) {
        EXPECT_EQ(info.Config()->dwServiceType & SERVICE_DRIVER, 0u) << info.name;
    }
    // The destructor would stop it too, but drops the result; here a failed stop fails the test.
    EXPECT_TRUE(services[0]->StopAndWaitStopped());
}

TEST(ServiceEnumer, ReadsServiceDllStringsWholeAndIgnoresOtherTypes) {
    // 20 + 200 + 4 = 224 characters, or 450 bytes with the terminator: more than the 260 bytes
    // ReadServiceDll offers first, so the retry loop has to run.
    const std::wstring longDll = L"C:\\windows\\system32\\" + std::wstring(200, L'd') + L".dll";
    // 167 characters make 336 bytes with the terminator, so this value is over the first offer
    // even before expansion.
    const std::wstring longExpand = L"%SystemRoot%\\" + std::wstring(150, L'e') + L".dll";
    // Five units, ten bytes and no zero: the end must come from the zeroed rest of the reader's
    // buffer.
    const wchar_t unterminated[] = {L'u', L'.', L'd', L'l', L'l'};
    // The literal's own terminator follows the written one, giving the double zero that ends a
    // multi-string.
    const wchar_t multi[] = L"first.dll\0second.dll\0";
    const DWORD number = 42;
    struct Case {
        const wchar_t* what;
        DWORD type;  // REG_NONE: no Parameters key at all
        const void* data;
        DWORD bytes;
        std::wstring expected;
    };
    // Sizes are in bytes and include the terminator where there is one: "short.dll" is 10 units,
    // so 20 bytes, and "a.dll", NUL, "b.dll" with its end is 12 units, so 24 bytes.
    const Case cases[] = {
        {L"short", REG_SZ, L"short.dll", 20, L"short.dll"},
        {L"over 130 characters", REG_SZ, longDll.c_str(), DWORD((longDll.size() + 1) * 2), longDll},
        {L"expandable, over 130 characters expanded", REG_EXPAND_SZ, longExpand.c_str(),
         DWORD((longExpand.size() + 1) * 2), Expanded(longExpand)},
        {L"stored without terminator", REG_SZ, unterminated, sizeof unterminated, L"u.dll"},
        {L"text after the first NUL", REG_SZ, L"a.dll\0b.dll", 24, L"a.dll"},
        {L"multi-string", REG_MULTI_SZ, multi, sizeof multi, L""},
        {L"number", REG_DWORD, &number, sizeof number, L""},
        {L"no value", REG_NONE, nullptr, 0, L""},
    };
    std::vector<std::unique_ptr<TestService>> services;
    for (const Case& c : cases) {
        ServiceSettings wanted{FreshName(L"vx-dll"), SERVICE_WIN32_SHARE_PROCESS};
        wanted.imagePath = kSvchost;
        services.push_back(std::make_unique<TestService>(wanted));
        ASSERT_TRUE(services.back()->Created());
        if (c.type != REG_NONE) {
            ASSERT_TRUE(services.back()->SetServiceDll(c.type, c.data, c.bytes));
        }
    }

    CServiceEnumer enumer;
    ASSERT_TRUE(enumer.Enum(EnumerateRight()));
    const auto byName = ByName(enumer);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto found = byName.find(services[i]->Name());
        // Services whose DLL value is rejected must still be listed; only the DLL text is empty
        // for them.
        ASSERT_NE(found, byName.end());
        EXPECT_EQ(found->second->serviceDll, cases[i].expected);
        // The entry starts the DLL when there is one, else the image.
        EXPECT_EQ(found->second->CommandLine(),
                  cases[i].expected.empty() ? kSvchost : cases[i].expected);
    }
}

// Key paths longer than 260 units: "...\Services\" + 250 characters + "\Parameters".
TEST(ServiceEnumer, ReadsTheServiceDllOfAServiceWithA250CharacterName) {
    std::wstring name = FreshName(L"vx-long");
    // Pads to exactly 250 characters. The key path is then 34 + 250 + 11 = 295 units long. The
    // subtraction is unsigned, so the fresh name has to be shorter than 250.
    name.append(250 - name.size(), L'n');
    ServiceSettings wanted{name, SERVICE_WIN32_SHARE_PROCESS};
    wanted.imagePath = kSvchost;
    TestService service(wanted);
    ASSERT_TRUE(service.Created());
    ASSERT_TRUE(service.SetServiceDll(L"C:\\windows\\system32\\long.dll"));

    // Read directly first, so a failure in the key path can be told from one in the enumeration.
    EXPECT_EQ(ReadServiceDll(name), L"C:\\windows\\system32\\long.dll");
    CServiceEnumer enumer;
    ASSERT_TRUE(enumer.Enum(EnumerateRight()));
    const auto byName = ByName(enumer);
    ASSERT_EQ(byName.count(name), 1u);
    EXPECT_EQ(byName.at(name)->serviceDll, L"C:\\windows\\system32\\long.dll");
}

TEST(ServiceEnumer, TakesTheDescriptionOrLeavesItEmpty) {
    ServiceSettings described{FreshName(L"vx-described")};
    described.description = L"Keeps the fixture company";
    // With no description set, TestService skips the call that stores one, so the service has none
    // at all.
    ServiceSettings plain{FreshName(L"vx-plain")};
    TestService withText(described);
    TestService without(plain);
    ASSERT_TRUE(withText.Created());
    ASSERT_TRUE(without.Created());

    CServiceEnumer enumer;
    ASSERT_TRUE(enumer.Enum(EnumerateRight()));
    const auto byName = ByName(enumer);
    ASSERT_EQ(byName.count(withText.Name()), 1u);
    ASSERT_EQ(byName.count(without.Name()), 1u);
    EXPECT_EQ(byName.at(withText.Name())->description, L"Keeps the fixture company");
    EXPECT_EQ(byName.at(without.Name())->description, L"");
}

// Wine grants every access, so the refusal comes from a stand-in for the open call.
std::wstring g_deniedName;

// Matches OpenServiceFn, a plain function pointer that cannot carry state, hence the global name.
// It fails as the real call would, with a null handle and the last error set.
SC_HANDLE WINAPI OpenDenyingOne(SC_HANDLE manager, LPCWSTR name, DWORD access) {
    if (g_deniedName == name) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return ::OpenServiceW(manager, name, access);
}

// Services created before and after the refused one must both appear: a refusal skips one entry
// and does not end the loop.
TEST(ServiceEnumer, LeavesOutAServiceItMayNotQueryAndListsTheOthers) {
    TestService before(ServiceSettings{FreshName(L"vx-a")});
    TestService denied(ServiceSettings{FreshName(L"vx-b")});
    TestService after(ServiceSettings{FreshName(L"vx-c")});
    ASSERT_TRUE(before.Created() && denied.Created() && after.Created());
    g_deniedName = denied.Name();

    CServiceEnumer enumer(OpenDenyingOne);
    ASSERT_TRUE(enumer.Enum(EnumerateRight()));
    const auto byName = ByName(enumer);
    EXPECT_EQ(byName.count(before.Name()), 1u);
    EXPECT_EQ(byName.count(denied.Name()), 0u);
    EXPECT_EQ(byName.count(after.Name()), 1u);
    g_deniedName.clear();
}

TEST(ServiceEnumer, ASecondEnumReplacesTheListAndANullManagerListsNothing) {
    // Guarantees at least one entry, without which Enum would return false.
    TestService service(ServiceSettings{FreshName(L"vx-again")});
    ASSERT_TRUE(service.Created());
    CServiceEnumer enumer;
    ASSERT_TRUE(enumer.Enum(EnumerateRight()));
    const size_t first = enumer.GetCount();
    ASSERT_TRUE(enumer.Enum(EnumerateRight()));
    // Appending instead of replacing would give twice the first count.
    EXPECT_EQ(enumer.GetCount(), first);

    // Enum clears its list before it looks at the handle, so a null manager leaves zero entries
    // and not the previous ones.
    EXPECT_FALSE(enumer.Enum(UniqueServiceHandle()));
    EXPECT_EQ(enumer.GetCount(), 0u);
}

}  // namespace
