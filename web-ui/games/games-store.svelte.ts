// The internal games, loaded once per page the first time the play page or its list needs them.
import { apiClient } from '../foundation/api-client.ts';
import type { Game } from '../foundation/operations.ts';

class GamesList {
  games = $state.raw<Game[]>([]);
  private loading: Promise<void> | undefined;

  load(): Promise<void> {
    this.loading ??= apiClient.listGames({ internal: true }).then(
      (reply) => void (this.games = reply.games),
      (err: unknown) => {
        console.error('Failed to load games:', err);
        // A later visit tries again.
        this.loading = undefined;
      },
    );
    return this.loading;
  }
}

export const gamesList = new GamesList();
