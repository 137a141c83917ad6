/*
 * Raises the session number before announcing it, so handlers already read the new one.
 */
#include "session_generation.h"

void SessionGeneration::advance()
{
    ++m_value;
    emit advanced(m_value);
    emit forgotten();
}
