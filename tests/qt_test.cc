// SPDX-License-Identifier: MIT
// Living beside Qt: <zezurir/zezurir.h> compiles after <QObject>, whose
// emit macro is empty; the header puts it aside while it declares
// Signal::emit and gives it back afterwards, so Qt code keeps writing
// `emit` and zezurir signals are emitted as signal(args).
#include <QObject>
#include <QPointer>

#include <zezurir/zezurir.h>

#include <gtest/gtest.h>

#include <vector>

#ifndef emit
#error "Qt's emit macro is given back after the header"
#endif

namespace {

TEST(Qt, SignalsEmitBesideQtsKeywords) {
  Vorn::Signal<int(int)> doubled;
  std::vector<int> seen;
  doubled.connect([&seen](int v) {
    seen.push_back(v);
    return 2 * v;
  });
  EXPECT_EQ(doubled(3), 6);
  emit doubled(4); // Qt's emit is empty: this is doubled(4)
  EXPECT_EQ(seen, (std::vector<int>{3, 4}));
}

// A QObject and a zezurir signal side by side: Qt's object dies, the
// zezurir slot that held it by a QPointer sees it gone.
TEST(Qt, AQObjectAndASignalSideBySide) {
  Vorn::Signal<void(const QString&)> named;
  auto* object = new QObject;
  QPointer<QObject> watched(object);
  named.connect([watched](const QString& name) {
    if (watched)
      watched->setObjectName(name);
  });
  named(QStringLiteral("first"));
  EXPECT_EQ(object->objectName(), QStringLiteral("first"));
  delete object;
  named(QStringLiteral("second")); // the slot sees the object gone
  EXPECT_TRUE(watched.isNull());
}

} // namespace
