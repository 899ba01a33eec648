// Which of the user's groups the sidebar lists, kept in step with joins, leaves and new groups.

/**
 * The groups the sidebar lists: those loaded at sign-in that the user still belongs to, then any
 * joined or created since, in the order the memberships arrived.
 */
export function memberGroupIds(loaded: readonly bigint[], membershipKeys: Iterable<string>, me: bigint | undefined): bigint[] {
  if (me === undefined) return [];
  const prefix = `${me}~`;
  const member = new Set<bigint>();
  for (const key of membershipKeys) if (key.startsWith(prefix)) member.add(BigInt(key.slice(prefix.length)));
  const kept = loaded.filter((id) => member.has(id));
  const seen = new Set(kept);
  return [...kept, ...[...member].filter((id) => !seen.has(id))];
}
