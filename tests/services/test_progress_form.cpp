/*
 * Checks TfmProgress both as a bar and as a block on the other windows. ShowProgress disables the
 * visible windows that are still enabled and remembers them, and HideProgress enables just those
 * again.
 */
#include "services/progress_form.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

TEST(ProgressForm, PositionOnARunningBarIsKeptButNotShown) {
  TfmProgress form;
  form.ShowProgress("检查更新...", false);
  form.SetProgress(50);
  EXPECT_EQ(form.Position(), 50);
  EXPECT_FALSE(form.ShowsPosition());
  // Showing again without a hide starts over: the 50 set above is back to 0.
  form.ShowProgress("发现新版本，正在更新...", true);
  EXPECT_TRUE(form.ShowsPosition());
  EXPECT_EQ(form.Position(), 0);
  EXPECT_EQ(form.Prompt(), "发现新版本，正在更新...");
  form.HideProgress();
}

TEST(ProgressForm, ShowTwiceHideOnceReenablesWhatTheFirstShowDisabled) {
  QWidget a, b, alreadyDisabled;
  a.show();
  b.show();
  alreadyDisabled.show();
  alreadyDisabled.setEnabled(false);
  TfmProgress form;
  form.ShowProgress("x", true);
  EXPECT_FALSE(a.isEnabled());
  EXPECT_FALSE(b.isEnabled());
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.isEnabled());
  // The second show finds a and b already disabled. Both must stay on the list, or the single hide
  // below would leave them disabled for good.
  form.ShowProgress("y", false);
  EXPECT_EQ(form.DisabledWindows().size(), 2);
  form.HideProgress();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(a.isEnabled());
  EXPECT_TRUE(b.isEnabled());
  EXPECT_FALSE(alreadyDisabled.isEnabled()) << "a window the form did not disable stays disabled";
  form.HideProgress();  // hiding again re-enables nothing and does no harm
  EXPECT_TRUE(form.DisabledWindows().isEmpty());
}

TEST(ProgressForm, FramelessAndOnTop) {
  TfmProgress form;
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(form.size(), QSize(359, 110));
}
