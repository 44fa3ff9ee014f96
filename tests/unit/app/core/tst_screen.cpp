// The screen base: the busy flag and error line of a form's main action, in every outcome.

#include "core/screen.h"
#include "core/ui_service.h"
#include "state/providers.h"

#include <coroutine>
#include <QPointer>
#include <QtTest>
#include <vector>

using namespace zestrel;

namespace {

// Holds an action until the test lets it go on, with or without a failure.
struct Gate {
    std::vector<std::coroutine_handle<>> waiting;
    bool fail = false;

    auto operator co_await() {
        struct Awaiter {
            Gate& gate;
            bool await_ready() const { return false; }
            void await_suspend(std::coroutine_handle<> handle) { gate.waiting.push_back(handle); }
            void await_resume() const {
                if (gate.fail)
                    throw std::runtime_error("offline");
            }
        };
        return Awaiter{*this};
    }
    void open(bool failing) {
        fail = failing;
        for (auto handle : std::exchange(waiting, {}))
            handle.resume();
    }
};

class NoticeLog : public UiService {
public:
    QStringList notices;
    void showNotice(const QString& text) override { notices << text; }
    QCoro::Task<bool> confirm(ConfirmDialog) override { co_return false; }
    QCoro::Task<void> showSheet(QUrl, QObject*) override { co_return; }
    void closeSheet() override {}
};

class FormScreen : public Screen {
public:
    FormScreen(ScreenContext context, Gate& gate)
        : Screen(std::move(context))
        , gate_(gate) {}

    bool submit(FailureText failure) {
        return runBusy(std::move(failure), [this] { return act(); });
    }
    int done = 0;

private:
    QCoro::Task<void> act() {
        QPointer<FormScreen> self(this);
        co_await gate_;
        if (self)
            ++done;
    }

    Gate& gate_;
};

} // namespace

class TestScreen : public QObject {
    Q_OBJECT

private slots:
    void init() {
        notices_ = std::make_shared<NoticeLog>();
        state::ProviderContainer::Options options;
        options.overrides = {
            state::overrideWithValue(uiServiceProvider, std::shared_ptr<UiService>(notices_))};
        container_ = std::make_unique<state::ProviderContainer>(std::move(options));
    }

    // Busy while the action runs, a second press ignored, the error line cleared at the start.
    void busyOnlyWhileTheActionRuns() {
        Gate gate;
        FormScreen screen(ScreenContext(*container_, nullptr), gate);
        QVERIFY(screen.submit({"Fehler: "}));
        gate.open(true);
        QCOMPARE(screen.errorText(), "Fehler: Exception: offline");

        QVERIFY(screen.submit({"Fehler: "}));
        QVERIFY(screen.busy());
        QCOMPARE(screen.errorText(), QString());
        QVERIFY(!screen.submit({"Fehler: "}));
        QCOMPARE(gate.waiting.size(), std::size_t(1));
        gate.open(false);
        QVERIFY(!screen.busy());
        QCOMPARE(screen.done, 1);
        QCOMPARE(screen.errorText(), QString());
    }

    // A failure reads as the prefix, its text form and the suffix, on the line or as a notice.
    void failureText_data() {
        QTest::addColumn<bool>("asNotice");
        QTest::newRow("error line") << false;
        QTest::newRow("notice") << true;
    }
    void failureText() {
        QFETCH(bool, asNotice);
        Gate gate;
        FormScreen screen(ScreenContext(*container_, nullptr), gate);
        screen.submit({"Beitritt fehlgeschlagen: (", ")", asNotice});
        gate.open(true);
        const QString text = "Beitritt fehlgeschlagen: (Exception: offline)";
        QCOMPARE(screen.errorText(), asNotice ? QString() : text);
        QCOMPARE(notices_->notices, asNotice ? QStringList{text} : QStringList{});
        QVERIFY(!screen.busy());
    }

    // The page goes while the action runs: nothing touches the screen afterwards, and a
    // failure meant as a notice still shows.
    void screenLeftWhileTheActionRuns() {
        Gate gate;
        auto screen = std::make_unique<FormScreen>(ScreenContext(*container_, nullptr), gate);
        screen->submit({"Fehler: ", {}, true});
        screen.reset();
        gate.open(true);
        QCOMPARE(notices_->notices, QStringList{"Fehler: Exception: offline"});
    }

    // A coroutine of a screen may outlive the run: its context then has no container.
    void contextOutlivesTheContainer() {
        ScreenContext context(*container_, nullptr, "/recipe/r-1", {{"id", "r-1"}}, 42);
        QCOMPARE(context.container(), container_.get());
        QCOMPARE(context.param("id"), "r-1");
        QCOMPARE(*context.payloadAs<int>(), 42);
        QVERIFY(!context.payloadAs<QString>());
        container_.reset();
        QVERIFY(!context.container());
    }

private:
    std::shared_ptr<NoticeLog> notices_;
    std::unique_ptr<state::ProviderContainer> container_;
};

QTEST_GUILESS_MAIN(TestScreen)
#include "tst_screen.moc"
