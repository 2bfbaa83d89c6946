// The tag-manager library as the saver takes it: loaded from the program folder, its functions
// looked up by name.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/ptserv32/ptserv32.h"

// Each member has the exact pointer type of the matching declaration in ptserv32.h, so every call
// through the table is type-checked against it.
struct LibraryApi {
    decltype(&::RegisterTag) RegisterTag;
    decltype(&::FindTag) FindTag;
    decltype(&::GetTagValue) GetTagValue;
    decltype(&::GetTagMessage) GetTagMessage;
    decltype(&::SetTagValue) SetTagValue;
    decltype(&::SetTagMessage) SetTagMessage;
    decltype(&::SetAdviseCallback) SetAdviseCallback;
    decltype(&::TagAdvise) TagAdvise;
    decltype(&::TagUnadvise) TagUnadvise;
    // From here on, the exported names carry a Pt prefix that the member names drop, so the name
    // given to sym differs from the member's.
    decltype(&::PtSetWaitHook) SetWaitHook;
    decltype(&::PtIsLinkLost) IsLinkLost;
    decltype(&::PtLinkGeneration) LinkGeneration;
    decltype(&::PtIsTagPresent) IsTagPresent;
    decltype(&::PtTagFaultText) TagFaultText;
    decltype(&::PtMsSinceHeard) MsSinceHeard;
    decltype(&::PtLinkFault) LinkFault;
    decltype(&::PtIsAdviseInForce) IsAdviseInForce;
    decltype(&::PtIsChangeKnown) IsChangeKnown;
    decltype(&::PtSetTagValueIf) SetTagValueIf;
    decltype(&::PtTakeWriteFault) TakeWriteFault;
    decltype(&::PtTakeLostChanges) TakeLostChanges;
    decltype(&::PtTakeLinkNotice) TakeLinkNotice;
    decltype(&::PtChangeUnknownWhy) ChangeUnknownWhy;
    decltype(&::PtTagAdviseKept) TagAdviseKept;
};

inline const LibraryApi& Lib() {
    // The library is opened and looked up only once, on the first call; the initialization of a
    // function-local static runs once even when threads race.
    static const LibraryApi api = [] {
        // RTLD_NOW resolves all of the library's undefined symbols at load time, so a missing
        // dependency shows here rather than at a later call.
        void* lib = dlopen(LEDGRIX_BIN_DIR "/PTSERV32.dll", RTLD_NOW | RTLD_LOCAL);
        // EXPECT is used because an ASSERT cannot stand in a lambda that returns a value; the
        // failure is recorded and lookup still goes on.
        EXPECT_NE(lib, nullptr) << dlerror();
        // Value-initialized, so any name dlsym does not find leaves its member null.
        LibraryApi a{};
        auto sym = [&](auto& f, const char* name) {
            // decay_t drops the reference from decltype(f), which leaves the member's pointer type
            // as the target of the cast from void*.
            f = reinterpret_cast<std::decay_t<decltype(f)>>(dlsym(lib, name));
        };
        sym(a.RegisterTag, "RegisterTag");
        sym(a.FindTag, "FindTag");
        sym(a.GetTagValue, "GetTagValue");
        sym(a.GetTagMessage, "GetTagMessage");
        sym(a.SetTagValue, "SetTagValue");
        sym(a.SetTagMessage, "SetTagMessage");
        sym(a.SetAdviseCallback, "SetAdviseCallback");
        sym(a.TagAdvise, "TagAdvise");
        sym(a.TagUnadvise, "TagUnadvise");
        sym(a.SetWaitHook, "PtSetWaitHook");
        sym(a.IsLinkLost, "PtIsLinkLost");
        sym(a.LinkGeneration, "PtLinkGeneration");
        sym(a.IsTagPresent, "PtIsTagPresent");
        sym(a.TagFaultText, "PtTagFaultText");
        sym(a.MsSinceHeard, "PtMsSinceHeard");
        sym(a.LinkFault, "PtLinkFault");
        sym(a.IsAdviseInForce, "PtIsAdviseInForce");
        sym(a.IsChangeKnown, "PtIsChangeKnown");
        sym(a.SetTagValueIf, "PtSetTagValueIf");
        sym(a.TakeWriteFault, "PtTakeWriteFault");
        sym(a.TakeLostChanges, "PtTakeLostChanges");
        sym(a.TakeLinkNotice, "PtTakeLinkNotice");
        sym(a.ChangeUnknownWhy, "PtChangeUnknownWhy");
        sym(a.TagAdviseKept, "PtTagAdviseKept");
        return a;
    }();
    return api;
}
