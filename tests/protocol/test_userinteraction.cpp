#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

#include "protocol/longtermprotocolfactory.h"
#include "protocol/messageboxprovider.h"
#include "protocol/otpprovider.h"
#include "protocol/securityadvicehandlerfactory.h"
#include "protocol/softwarefingerprintprovider.h"
#include "protocol/useridandpasswordandnewestonlyprovider.h"
#include "protocol/useridandpasswordprovider.h"
#include "protocol/versionprovider.h"

// Whatever a factory makes, the caller deletes through the interface: a provider without a virtual destructor
// would leak its dialog.
template <typename... Interfaces>
constexpr bool allDeletableThroughInterface = ((std::is_abstract_v<Interfaces> &&
                                                std::has_virtual_destructor_v<Interfaces>)&&...);

static_assert(allDeletableThroughInterface<
              UserIdAndPasswordAndNewestOnlyProvider, UserIdAndPasswordProvider, OtpProvider, MessageBoxProvider,
              VersionProvider, SoftwareFingerprintProvider, LongTermProtocolFactory,
              UserIdAndPasswordAndNewestOnlyProviderFactory, UserIdAndPasswordProviderFactory, OtpProviderFactory>);

// The message-box factory is held only under its implementation's type; deleting it through the interface
// must not even compile.
static_assert(std::is_abstract_v<MessageBoxProviderFactory>);
static_assert(!std::is_destructible_v<MessageBoxProviderFactory>);
static_assert(!std::has_virtual_destructor_v<MessageBoxProviderFactory>);

// The advice-handler factory is one concrete class, kept by its holder under its own type; its one operation
// is virtual so that the holder may be given a factory of other handlers.
static_assert(!std::is_abstract_v<SecurityAdviceHandlerFactory> && std::is_polymorphic_v<SecurityAdviceHandlerFactory>);
static_assert(!std::has_virtual_destructor_v<SecurityAdviceHandlerFactory>);

namespace {

class RecordingMessageBoxProvider : public MessageBoxProvider {
public:
    explicit RecordingMessageBoxProvider(int* destroyed) : _destroyed(destroyed) {}
    ~RecordingMessageBoxProvider() override { ++*_destroyed; }
    void showErrorDialog(const QString&, const QString&, const QString&, const QString&, QWidget*) override {}
    void showInfoDialog(const QString&, const QString&, const QString&, const QString&, QWidget*) override {}

private:
    int* _destroyed;
};

class RecordingMessageBoxProviderFactory final : public MessageBoxProviderFactory {
public:
    int destroyed = 0;
    MessageBoxProvider* create() override { return new RecordingMessageBoxProvider(&destroyed); }
};

} // namespace

TEST(UserInteraction, FactoryProductIsDestroyedWhenDeletedThroughItsInterface) {
    RecordingMessageBoxProviderFactory factory;
    MessageBoxProviderFactory& asInterface = factory;
    {
        std::shared_ptr<MessageBoxProvider> first(asInterface.create());
        std::shared_ptr<MessageBoxProvider> second(asInterface.create());
        EXPECT_NE(first.get(), second.get());
    }
    EXPECT_EQ(factory.destroyed, 2);
}
