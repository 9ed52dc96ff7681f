/*
 * Creates a context's exchange state on first request, then reuses it.
 */
#include "transport/ExchangeState.h"

#include "core/ClientContext.h"

namespace lomerin {

ExchangeState& exchangeState(ClientContext& ctx) {
  if (!ctx.exchange) ctx.exchange = std::make_shared<ExchangeState>();
  // The reference alone does not keep the object alive.
  return *ctx.exchange;
}

}  // namespace lomerin
