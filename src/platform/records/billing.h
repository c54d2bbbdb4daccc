#pragma once

#include "platform/operation.h"

namespace corvane::platform {

struct BillingPeriod {
  int32_t anchor_day;
  base::Date end;
  base::Date start;
};
JSON_RECORD(BillingPeriod, anchor_day, end, start);

struct CostSummary {
  std::string currency;
  double discount;
  double included_observations_value;
  double price_per_million_observations;
  double total_cost;
  double usage_cost;
};
JSON_RECORD(CostSummary, currency, discount, included_observations_value,
            price_per_million_observations, total_cost, usage_cost);

struct UsageBreakdown {
  int64_t metrics;
  int64_t spans;
};
JSON_RECORD(UsageBreakdown, metrics, spans);

struct ProjectUsage {
  int64_t observations;
  base::Uuid project_id;
  std::string project_name;
};
JSON_RECORD(ProjectUsage, observations, project_id, project_name);

struct UsageSummary {
  int64_t billable_observations;
  UsageBreakdown breakdown;
  int64_t included_observations;
  std::vector<ProjectUsage> project_breakdown;
  int64_t total_observations;
};
JSON_RECORD(UsageSummary, billable_observations, breakdown, included_observations,
            project_breakdown, total_observations);

struct BillingUsageResponse {
  BillingPeriod billing_period;
  CostSummary cost;
  std::string organization;
  std::string plan;
  UsageSummary usage;
};
JSON_RECORD(BillingUsageResponse, billing_period, cost, organization, plan, usage);

constexpr Operation<Nothing, BillingUsageResponse> get_billing_usage{"GET", "/v1/billing/usage/"};

} // namespace corvane::platform
