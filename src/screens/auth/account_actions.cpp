/*
 * Builds the set of functions that joins the sign-in screens to the live objects. The lambdas
 * capture nothing and look up their target through RootObjects when called, so production() itself
 * can run before the root has handed anything over. Text arguments arrive by value and are moved
 * on.
 */
#include "account_actions.h"

#include "provider/authenticated_provider.h"
#include "provider/book_provider.h"
#include "provider/highlight_provider.h"
#include "provider/root_objects.h"
#include "service/user_service.h"

AccountActions AccountActions::production()
{
    AccountActions actions;
    // Login goes through the session provider, while the other identity calls go straight to the
    // user service.
    actions.login = [](QString email, QString password) {
        return RootObjects::authenticated()->login(std::move(email), std::move(password));
    };
    actions.signUp = [](QString email, QString password, QString username) {
        return RootObjects::users().signUp(std::move(email), std::move(password), std::move(username));
    };
    actions.confirmAccount = [](QString email, QString code) {
        return RootObjects::users().confirmAccount(std::move(email), std::move(code));
    };
    actions.resendConfirmationCode = [](QString email) {
        return RootObjects::users().resendConfirmationCode(std::move(email));
    };
    actions.initiateForgotPassword = [](QString email) {
        return RootObjects::users().initiateForgotPassword(std::move(email));
    };
    actions.completeForgotPassword = [](QString email, QString code, QString newPassword) {
        return RootObjects::users().completeForgotPassword(std::move(email), std::move(code), std::move(newPassword));
    };
    // Both refreshes are started in turn and the caller gets no result from either.
    actions.reloadLibrary = [] {
        RootObjects::books()->refresh();
        RootObjects::highlights()->refresh();
    };
    actions.sessionLastsForThisRunOnly = [] { return RootObjects::users().sessionLastsForThisRunOnly(); };
    return actions;
}
