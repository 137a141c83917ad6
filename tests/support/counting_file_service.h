/*
 * Wraps a FileService so that tests can read how many downloads were started and how many
 * overlapped at the peak; the counters are plain ints, so use it from one thread.
 */
#pragma once

#include "service/cache/file_service.h"

#include <algorithm>
#include <memory>

// Passes downloads to another file service and counts how many are in progress at once.
class CountingFileService : public FileService
{
public:
    explicit CountingFileService(std::shared_ptr<FileService> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<FileResponse> get(QString url, RequestHeaders headers, QIODevice *sink) override
    {
        ++m_calls;
        m_maxActive = std::max(m_maxActive, ++m_active);
        FileResponse response;
        try {
            response = co_await m_inner->get(std::move(url), std::move(headers), sink);
        } catch (...) {
            // A failed download must be counted out too, or later peaks would read too high.
            --m_active;
            throw;
        }
        --m_active;
        co_return response;
    }

    int calls() const { return m_calls; }
    int maxActive() const { return m_maxActive; }

private:
    std::shared_ptr<FileService> m_inner;
    int m_calls = 0;
    int m_active = 0;
    int m_maxActive = 0;
};
