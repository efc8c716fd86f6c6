// The three exported entry points and the object's Init, setMemManager and GetInfo.
#include <gtest/gtest.h>

#include <pjsua-lib/pjsua.h>

#include "support/test_host.h"

using test_host::units;
using test_host::RecordingConnection;
using test_host::to_utf8;
using test_host::TrackingMemory;

TEST(EntryPoints, ClassNamesIsOneStableText) {
    const WCHAR_T* first = GetClassNames();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(to_utf8(first), "CAddInNative");
    // WCHAR_T pointers compare by address here, so a later call must return the very same buffer,
    // not an equal copy.
    EXPECT_EQ(GetClassNames(), first);
    EXPECT_EQ(GetClassNames(), first);
}

TEST(EntryPoints, AnyClassNameCreatesAnObject) {
    // The empty, unknown and differently cased names show that the name is not used as a filter.
    const char16_t* names[] = {u"CAddInNative", u"", u"SomethingElse", u"caddinnative"};
    for (const char16_t* name : names) {
        SCOPED_TRACE(to_utf8(name));
        IComponentBase* object = nullptr;
        long answer = GetClassObject(units(name), &object);
        ASSERT_NE(object, nullptr);
        EXPECT_NE(answer, 0);
        EXPECT_EQ(object->GetInfo(), 2000);
        // pjsua keeps one state for the whole process, so each pass removes its object before the
        // next one is made.
        EXPECT_EQ(DestroyObject(&object), 0);
        EXPECT_EQ(object, nullptr);
    }
}

TEST(EntryPoints, OccupiedTargetGetsNoNewObject) {
    IComponentBase* object = nullptr;
    ASSERT_NE(GetClassObject(units(u"CAddInNative"), &object), 0);
    // This copy of the address shows afterwards that the refused call left the occupied target as
    // it was.
    IComponentBase* held = object;

    EXPECT_EQ(GetClassObject(units(u"CAddInNative"), &object), 0);
    EXPECT_EQ(object, held);

    EXPECT_EQ(DestroyObject(&object), 0);
    EXPECT_EQ(object, nullptr);
    // A second object made behind the host's back would keep the shared stack.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

TEST(EntryPoints, NullTargetsAreRefused) {
    EXPECT_EQ(GetClassObject(units(u"CAddInNative"), nullptr), 0);
    // A refused call must not leave the stack behind: PJSUA_STATE_CREATED here would mean it was
    // set up for an object nobody holds.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);

    EXPECT_EQ(DestroyObject(nullptr), -1);
    // A null address and a valid address that holds null are separate cases. Both give -1, while a
    // real destruction gives 0.
    IComponentBase* none = nullptr;
    EXPECT_EQ(DestroyObject(&none), -1);
}

TEST(EntryPoints, DestroyObjectNullsThePointer) {
    IComponentBase* object = nullptr;
    ASSERT_NE(GetClassObject(units(u"CAddInNative"), &object), 0);
    // Making the object already brings the stack to CREATED, without any further call on the
    // object.
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_CREATED);
    EXPECT_EQ(DestroyObject(&object), 0);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_NULL);
}

TEST(EntryPoints, InitAndMemoryManagerRefuseNull) {
    IComponentBase* object = nullptr;
    ASSERT_NE(GetClassObject(units(u"CAddInNative"), &object), 0);
    RecordingConnection connection;
    TrackingMemory memory;

    EXPECT_FALSE(object->Init(nullptr));
    EXPECT_TRUE(object->Init(&connection));
    EXPECT_FALSE(object->setMemManager(nullptr));
    EXPECT_TRUE(object->setMemManager(&memory));
    EXPECT_EQ(object->GetInfo(), 2000);

    EXPECT_EQ(DestroyObject(&object), 0);
    // Counting after the destruction also covers events raised during teardown. Both locals
    // outlive the object that was given their addresses.
    EXPECT_EQ(connection.count(), 0u);
}
