// The main window's page is the features listed here. A feature leaves by deleting its folder
// and its line below.
import { installSignIn } from '../auth/install.ts';
import { installCalls } from '../calls/install.ts';
import { installCommunity } from '../community/install.ts';
import { installFeed } from '../feed/install.ts';
import { installGames } from '../games/install.ts';
import { installMessaging } from '../messaging/install.ts';
import { installNotifications } from '../notifications/install.svelte.ts';
import { boot } from './boot.ts';

boot([installSignIn, installNotifications, installFeed, installMessaging, installCalls, installGames, installCommunity]);
