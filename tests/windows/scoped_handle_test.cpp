// The handle owners: a close never clobbers the caller's last error, and a
// handle handed on with Take() is not closed by its former owner.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/scoped_handle_win.h"

namespace dorvex::win {
namespace {

TEST(ScopedHandle, CloseKeepsTheLastErrorOfTheFailedCall) {
  ScopedKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event.IsValid());
  SetLastError(ERROR_DISK_FULL);
  event.Reset();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_FALSE(event.IsValid());
}

TEST(ScopedHandle, TakeHandsTheHandleOnOpen) {
  HANDLE raw = nullptr;
  {
    ScopedKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    raw = event.Take();
  }
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(raw, &flags)) << "the handle was closed by its old owner";
  ScopedKernelHandle owner(raw);
  ScopedKernelHandle moved(std::move(owner));
  EXPECT_FALSE(owner.IsValid());
  EXPECT_EQ(moved.Get(), raw);
}

TEST(ScopedHandle, InvalidValuesAreNotHandles) {
  ScopedKernelHandle from_create_file(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(from_create_file.IsValid());
  ScopedFindHandle find;
  EXPECT_FALSE(find.IsValid());
  WIN32_FIND_DATAW fd;
  ScopedFindHandle none(FindFirstFileW(L"Z:\\no-such-folder-dorvex\\*", &fd));
  EXPECT_FALSE(none.IsValid());
}

}  // namespace
}  // namespace dorvex::win
