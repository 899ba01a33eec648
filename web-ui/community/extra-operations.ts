// The operations of the shop and the group members list, whose replies the catalogue leaves
// undescribed (its client would drop them): the same paths, with the reply shapes the platform sends.
import { createApiClient } from '../foundation/api-client.ts';
import { model, requestOperation } from '../foundation/model.ts';
import type { GroupMembership, User } from '../foundation/operations.ts';
import type { Pack, Purchase } from './community.ts';

/** A record the client passes on as it came. */
const record = <T>() => model<T>({ type: 'object' });

export const extraOperations = createApiClient({
  getVidiraziPrices: requestOperation<Record<string, never>, { packs?: Pack[] }>({
    category: 'Shop', title: 'Get Vidirazi Prices', authenticated: false, response: record<{ packs?: Pack[] }>(),
  }),
  getVidiraziBalance: requestOperation<Record<string, never>, { balance?: number }>({
    category: 'Shop', title: 'Get Vidirazi Balance', authenticated: true, response: record<{ balance?: number }>(),
  }),
  getMyPurchases: requestOperation<Record<string, never>, { purchases?: Purchase[] }>({
    category: 'Shop', title: 'Get My Purchases', authenticated: true, response: record<{ purchases?: Purchase[] }>(),
  }),
  createVidiraziCheckout: requestOperation<{ packId: bigint }, { checkoutId?: bigint; url?: string }>({
    category: 'Shop', title: 'Create Vidirazi Checkout', authenticated: true, response: record<{ checkoutId?: bigint; url?: string }>(),
  }),
  listGroupMembers: requestOperation<{ groupId: bigint }, { members?: GroupMembership[]; users?: User[] }>({
    category: 'Groups', title: 'List Group Members', authenticated: true, response: record<{ members?: GroupMembership[]; users?: User[] }>(),
  }),
});
