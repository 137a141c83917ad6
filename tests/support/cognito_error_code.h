#pragma once

#include "aws/aws_json_client.h"
#include "sync_wait.h"

// Runs an identity operation and gives the Cognito error code it failed with, or
// "no error".
template<typename T>
QString cognitoErrorCodeOf(QCoro::Task<T> task)
{
    try {
        syncWait(std::move(task));
    } catch (const CognitoError &e) {
        return e.code();
    }
    return QStringLiteral("no error");
}
