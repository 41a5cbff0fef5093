// Promotions and campaigns; a campaign answers with its linked promotions.

import { notFound, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    promotions: Json[];
    campaigns: Json[];
  }
}

export const promotionsFeature: SiteFeature = {
  name: "promotions",
  seed: () => ({ promotions: [], campaigns: [] }),
  routes(r) {
    const C = "/api/admin/commerce";
    r.get(`${C}/promotions`, ({ state, query }) => {
      const limit = Number(query.get("limit") ?? 20) || 20;
      const offset = Number(query.get("offset") ?? 0) || 0;
      return { promotions: state.promotions.slice(offset, offset + limit), count: state.promotions.length };
    });
    r.post(`${C}/promotions`, ({ state, body, service }) => {
      const promotion = { id: `promo_${service.nextNumber("promotion")}`, is_automatic: false, campaign_id: null, ...(body as Json) };
      state.promotions.push(promotion);
      return { promotion };
    });
    r.post(`${C}/promotions/:id`, ({ state, params, body }) => {
      const promotion = state.promotions.find((p) => p.id === params.id);
      if (!promotion) return notFound("Promotion not found");
      Object.assign(promotion, body as Json);
      return { promotion };
    });
    r.delete(`${C}/promotions/:id`, ({ state, params }) => {
      const before = state.promotions.length;
      state.promotions = state.promotions.filter((p) => p.id !== params.id);
      return state.promotions.length < before ? { id: params.id, deleted: true } : notFound("Promotion not found");
    });

    r.get(`${C}/campaigns`, ({ state }) => ({
      campaigns: state.campaigns.slice(0, 20).map((c) => ({ ...c, promotions: state.promotions.filter((p) => p.campaign_id === c.id) })),
      count: state.campaigns.length,
    }));
    r.post(`${C}/campaigns`, ({ state, body, service }) => {
      const input = { ...(body as Json) };
      if (input.budget) input.budget = { used: 0, ...(input.budget as Json) };
      const campaign = { id: `camp_${service.nextNumber("campaign")}`, budget: null, ...input };
      state.campaigns.push(campaign);
      return { campaign };
    });
    r.post(`${C}/campaigns/:id`, ({ state, params, body }) => {
      const campaign = state.campaigns.find((c) => c.id === params.id);
      if (!campaign) return notFound("Campaign not found");
      Object.assign(campaign, body as Json);
      return { campaign };
    });
    r.delete(`${C}/campaigns/:id`, ({ state, params }) => {
      const before = state.campaigns.length;
      state.campaigns = state.campaigns.filter((c) => c.id !== params.id);
      return state.campaigns.length < before ? { id: params.id, deleted: true } : notFound("Campaign not found");
    });
  },
};
