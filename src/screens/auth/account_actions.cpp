#include "account_actions.h"

#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/root_providers.h"
#include "service/user_service.h"

AccountActions AccountActions::production()
{
    AccountActions actions;
    actions.login = [](QString email, QString password) {
        return RootProviders::ofRun().authenticated()->login(std::move(email), std::move(password));
    };
    actions.signUp = [](QString email, QString password, QString username) {
        return UserService::instance().signUp(std::move(email), std::move(password), std::move(username));
    };
    actions.confirmAccount = [](QString email, QString code) {
        return UserService::instance().confirmAccount(std::move(email), std::move(code));
    };
    actions.resendConfirmationCode = [](QString email) {
        return UserService::instance().resendConfirmationCode(std::move(email));
    };
    actions.initiateForgotPassword = [](QString email) {
        return UserService::instance().initiateForgotPassword(std::move(email));
    };
    actions.completeForgotPassword = [](QString email, QString code, QString newPassword) {
        return UserService::instance().completeForgotPassword(std::move(email), std::move(code), std::move(newPassword));
    };
    actions.reloadLibrary = [] {
        RootProviders::ofRun().books()->refresh();
        RootProviders::ofRun().highlights()->refresh();
    };
    actions.sessionLastsForThisRunOnly = [] { return UserService::instance().sessionLastsForThisRunOnly(); };
    return actions;
}
