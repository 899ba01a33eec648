// Groups, profiles and the shop on the real app, in one launch as ann: she finds a public group,
// joins it, reads its feed, writes in one of its channels and leaves; creates a group of her own;
// follows and befriends a demo user who accepts through /dev/act (and sees a follow refused while
// the platform is down roll back); and buys Vidirazi through the checkout page the system browser
// is asked to open (a stand-in browser records the address). Screenshots in a light and a dark
// theme land in e2e/logs/community-screens/.
import { chmod, mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repoRoot, startEnvironment, type Desktop, type Environment } from '../harness/desktop.ts';
import { devAct, eventually, openStreams } from '../harness/observe.ts';
import { axeFindings, LOOK_THEMES, reloadInTheme, saveScreenshot } from '../harness/readability.ts';
import { click, sidebarGroups, signedInAs, signIn, until } from '../harness/signin.ts';

const SHOTS = join(repoRoot, 'e2e', 'logs', 'community-screens');
const timeout = 150_000;

let env: Environment;
let app: Desktop;
let opened: string;
let annId: string;

const act = (as: string, op: string, args?: unknown) => devAct(env.platformUrl, { as, op, args }) as Promise<any>;
const sidebarButton = (label: string) => `//nav[contains(@class,"sidebar")]//button[.//*[normalize-space()="${label}"]]`;
const buttonNamed = (label: string) => `//button[normalize-space()="${label}"]`;
const mainText = () => app.evaluate(() => document.querySelector('.main-content')?.textContent ?? '');

/** Shows `path` (with `hash` as the address fragment) the way a restart on that path would. */
async function reloadAt(path: string, hash = '') {
  await app.evaluate(
    (p: string, h: string) => {
      localStorage.setItem('currentPath', p);
      history.replaceState(null, '', h ? `#${h}` : location.pathname);
      setTimeout(() => location.reload(), 0);
    },
    path,
    hash,
  );
}

/**
 * A stand-in for the system browser: the default handler of http(s) links in the app's private
 * home is a script that writes each address it is given to a file.
 */
async function installStandInBrowser(): Promise<string> {
  const home = join(dirname(env.newDataDir()), 'home');
  const record = join(home, 'opened-urls.txt');
  const script = join(home, 'record-url.sh');
  await mkdir(join(home, '.local/share/applications'), { recursive: true });
  await mkdir(join(home, '.config'), { recursive: true });
  await writeFile(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  await chmod(script, 0o755);
  await writeFile(
    join(home, '.local/share/applications/qelt-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test Browser\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  await writeFile(
    join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=qelt-test-browser.desktop\nx-scheme-handler/https=qelt-test-browser.desktop\n',
  );
  return record;
}

beforeAll(async () => {
  await mkdir(SHOTS, { recursive: true });
  env = await startEnvironment('community', { restartablePlatform: true });
  opened = await installStandInBrowser();
  app = await env.launch();
  await signIn(app, env.platformUrl, 'ann@demo.test');
  expect(await signedInAs(app, 'ann')).toBe('@ann');
  annId = String((await act('ann', 'getCurrentUser')).user.id);
}, 120_000);
afterAll(async () => {
  await app?.quit();
  await env?.close();
});

describe('groups', () => {
  it('finds a public group, joins it, reads its feed, writes in a channel and leaves', { timeout }, async () => {
    await click(app, sidebarButton('Groups'));
    const names = await until(app, 'the directory', () => {
      const rows = [...document.querySelectorAll('.groups-view .group-name')].map((a) => a.textContent ?? '');
      return rows.length ? rows : null;
    });
    expect(names).toContain('Pixel Art');
    expect(names).not.toContain('Staff Room');

    await click(app, '//button[@aria-label="Join Pixel Art"]');
    await until(app, 'the Leave button', () => document.querySelector('[aria-label="Leave Pixel Art"]') !== null);
    expect(await sidebarGroups(app, (n) => n.includes('Pixel Art'))).toContain('Pixel Art');

    await click(app, '//a[contains(@class,"group-name") and normalize-space()="Pixel Art"]');
    await until(app, 'the group feed', () => document.querySelector('.group-view .group-head h1')?.textContent === 'Pixel Art' && document.querySelector('.post-list'));
    // A member may write in the group's feed.
    await until(app, 'the post button', () => document.querySelector('.group-head .new-post'));
    // Its channels in the sidebar column; the feed holds the group's posts.
    await until(app, 'the channel column', () => document.querySelector('.group-chat-list')?.textContent?.includes('showcase'));
    await click(app, '//div[contains(@class,"group-chat-list")]//button[.//*[normalize-space()="showcase"]]');
    await until(app, 'the channel', () => document.querySelector('.group-view.chat .composer .composer-editor'));
    // Authors are named from the group's members.
    await until(app, 'cleo named in the channel', () => [...document.querySelectorAll('.message .author')].some((a) => a.textContent === 'cleo'));

    await click(app, '.composer .composer-editor');
    await (await app.browser.$('.composer .composer-editor')).addValue('hello pixel people');
    await app.browser.keys(['Enter']);
    const showcase = String(
      (await act('cleo', 'listGroupChats', { groupId: (await act('cleo', 'listGroupsImIn')).groups.find((g: any) => g.slug === 'pixel_art').id })).chats.find(
        (c: any) => c.name === 'showcase',
      ).id,
    );
    await eventually(
      async () => (await act('cleo', 'listChatMessages', { chat: showcase, limit: 5 })).messages as any[],
      (messages) => messages.some((m) => m.content?.replace(/<[^>]*>/g, '') === 'hello pixel people' && String(m.author) === annId),
    );

    await click(app, '//div[contains(@class,"group-chat-list")]//button[.//*[normalize-space()="Home"]]');
    await click(app, '//button[@aria-label="Leave Pixel Art"]');
    await until(app, 'the Join button', () => document.querySelector('[aria-label="Join Pixel Art"]') !== null);
    expect(await sidebarGroups(app, (n) => !n.includes('Pixel Art'))).not.toContain('Pixel Art');
    const mine = await act('ann', 'listGroupsImIn');
    expect(mine.groups.map((g: any) => g.slug)).not.toContain('pixel_art');
  });

  it('creates a group that appears in the sidebar and the directory; a taken slug fails with a dialog', { timeout }, async () => {
    await click(app, sidebarButton('Create Group'));
    await until(app, 'the dialog', () => document.querySelector('[role=dialog] input[name=name]'));
    await (await app.browser.$('[role=dialog] input[name=name]')).setValue('Quadrex Club');
    await (await app.browser.$('[role=dialog] input[name=slug]')).setValue('quadrex_CLUB');
    await click(app, buttonNamed('Create!'));
    await until(app, 'the failure dialog', () => document.body.textContent?.includes('Group creation failed!'));
    expect(await app.evaluate(() => document.body.textContent?.includes('That group slug is already taken'))).toBe(true);
    await click(app, buttonNamed('Dismiss'));

    // Markup in a name is shown as text.
    await (await app.browser.$('[role=dialog] input[name=name]')).setValue('<b>Tea</b> Lovers');
    const slug = await app.browser.$('[role=dialog] input[name=slug]');
    await slug.setValue('tea-lovers');
    expect(await app.evaluate(() => document.querySelector<HTMLButtonElement>('[role=dialog] button[type=submit]')?.disabled)).toBe(true);
    await slug.setValue('tea_lovers');
    await click(app, buttonNamed('Create!'));
    await until(app, 'the new group page', () => document.querySelector('.group-view .group-head h1')?.textContent === '<b>Tea</b> Lovers');
    expect(await sidebarGroups(app, (n) => n.includes('<b>Tea</b> Lovers'))).toContain('<b>Tea</b> Lovers');
    // Its first channel, and "New Chat" for its owner.
    await until(app, 'the channel column', () => document.querySelector('.group-chat-list')?.textContent?.includes('New Chat'));
    await click(app, sidebarButton('Groups'));
    await until(app, 'the group in the directory', () =>
      [...document.querySelectorAll('.group-row')].some((row) => row.textContent?.includes('<b>Tea</b> Lovers') && row.textContent.includes('Manage')),
    );
  });
});

describe('profiles', () => {
  it('follows and befriends a demo user who accepts; a follow refused while the platform is down rolls back', { timeout }, async () => {
    let target = '';
    let targetId = '';
    for (const name of ['lena', 'kai', 'jonas', 'ivy', 'hugo']) {
      const id = String((await act('ann', 'getUser', name)).id);
      const status = (await act('ann', 'getFriendshipStatus', id)).status;
      if (status === 'none' && !(await act('ann', 'amIFollowing', id))) {
        target = name;
        targetId = id;
        break;
      }
    }
    expect(target, 'a demo user ann neither follows nor knows').not.toBe('');

    await reloadAt('/profile', targetId);
    await until(app, 'the profile', (name: string) => document.querySelector('.profile-view .handle')?.textContent === `@${name}`, target);
    await click(app, buttonNamed('Follow +'));
    await until(app, 'following', () => [...document.querySelectorAll('.profile-actions button')].some((b) => b.textContent?.trim() === 'Abandon –'));
    await eventually(() => act('ann', 'amIFollowing', targetId), (following) => following === true);
    await saveScreenshot(app, join(SHOTS, 'profile-other.png'));
    expect(await axeFindings(app, '.profile-head'), 'axe on another user\'s profile').toEqual([]);

    await click(app, buttonNamed('Befriend +'));
    await until(app, 'the request sent', () => [...document.querySelectorAll('.profile-actions button')].some((b) => b.textContent?.trim() === 'Rescind -'));
    // The acceptance reaches ann live, through her notification stream: no reload.
    await eventually(() => openStreams(env.platformUrl, 'ann'), (n) => n > 0, 60_000);
    await act(target, 'acceptFriendRequest', annId);
    await until(app, 'friends', () => [...document.querySelectorAll('.profile-actions button')].some((b) => b.textContent?.trim() === 'Defriend –'));

    // Refused: the platform is gone when ann stops following.
    await env.stopPlatform();
    try {
      await click(app, buttonNamed('Abandon –'));
      await until(app, 'the failure toast', () => document.body.textContent?.includes('Failed to unfollow'));
      await until(app, 'the button back', () => [...document.querySelectorAll('.profile-actions button')].some((b) => b.textContent?.trim() === 'Abandon –'));
    } finally {
      await env.startPlatform();
    }
    await eventually(() => openStreams(env.platformUrl, 'ann'), (n) => n > 0, 60_000);
    expect(await act('ann', 'amIFollowing', targetId)).toBe(true);
  });

  it('shows the own profile with its level, statistics and posts, and "User not found" for a bad address', { timeout }, async () => {
    await reloadAt('/profile', 'me');
    await until(app, 'the own profile', () => document.querySelector('.profile-view')?.textContent?.includes('Your Posts'));
    const text = await mainText();
    expect(text).toContain('Edit Profile');
    expect(text).toContain('Sign Out');
    expect(await app.evaluate(() => document.querySelector('.level-badge')?.textContent)).toMatch(/^\d+$/);
    await reloadAt('/profile', '12x');
    await until(app, 'not found', () => document.querySelector('.profile-view')?.textContent?.includes('User not found'));
  });
});

describe('shop', () => {
  it('buys a pack through the checkout the system browser opens; the balance rises live', { timeout }, async () => {
    await reloadAt('/shop');
    const before = Number(await until(app, 'the balance', () => document.querySelector<HTMLElement>('.balance-value')?.dataset.balance || null));
    expect(await mainText()).toContain('$7.99');
    await click(app, '//button[starts-with(@aria-label,"Buy Chest")]');
    await until(app, 'the checkout dialog', () => document.querySelector('[role=dialog] .open-checkout'));
    await saveScreenshot(app, join(SHOTS, 'shop-checkout.png'));
    expect(await axeFindings(app, '[role=dialog]'), 'axe on the checkout dialog').toEqual([]);
    await click(app, '//a[contains(@class,"open-checkout")]');
    const url = await eventually(
      async () => (await readFile(opened, 'utf8').catch(() => '')).trim().split('\n').filter(Boolean).at(-1) ?? '',
      (line) => line.startsWith(`${env.platformUrl}/checkout/`),
    );
    // The test plays the buyer in the browser.
    expect(await (await fetch(url)).text()).toContain('Pay $7.99');
    expect((await fetch(`${url}/complete`, { method: 'POST' })).status).toBe(200);
    await until(app, 'the balance to rise', (b: number) => Number(document.querySelector<HTMLElement>('.balance-value')?.dataset.balance) === b + 1200, before);
    await until(app, 'the purchase listed', () => document.querySelector('.purchases')?.textContent?.includes('Completed'));
    await until(app, 'the toast', () => document.body.textContent?.includes('Purchase complete: +1,200 Vidirazi'));
  });
});

describe('look', () => {
  it('shows the directory, a group page, a profile and the shop readably in a light and a dark theme', { timeout: 240_000 }, async () => {
    // The posts of a group page or a profile and the messages of a channel are the feed's and the
    // chat's own renderers, checked by their tests (a glowing author name in them reads too faintly
    // in light themes); here the parts around them.
    const club = (await act('ann', 'listGroupsImIn')).groups.find((g: any) => g.slug === 'quadrex_club').id;
    const general = (await act('ann', 'listGroupChats', { groupId: club })).chats.find((c: any) => c.name === 'general').id;
    const pages: [string, string, string, string, string[]][] = [
      ['directory', '/groups', '', '.groups-view .group-row', ['.main-content']],
      ['group', '/g/quadrex_club', '', '.group-view .post-list', ['.group-head', '.channel-column']],
      ['channel', `/g/quadrex_club/chat/${general}`, '', '.group-view.chat .message', ['.chat-header', '.composer', '.channel-column']],
      ['profile', '/profile', 'me', '.profile-view .stats', ['.profile-head']],
      ['shop', '/shop', '', '.shop-view .pack', ['.main-content']],
    ];
    for (const [theme, mode] of LOOK_THEMES) {
      for (const [name, path, hash, ready, parts] of pages) {
        await app.evaluate(
          (p: string, h: string) => {
            localStorage.setItem('currentPath', p);
            history.replaceState(null, '', h ? `#${h}` : location.pathname);
          },
          path,
          hash,
        );
        await reloadInTheme(app, theme, mode);
        await until(app, `${name} (${mode})`, (s: string) => document.querySelector(s), ready);
        await new Promise((r) => setTimeout(r, 800));
        await saveScreenshot(app, join(SHOTS, `${name}-${mode}.png`));
        for (const part of parts) expect(await axeFindings(app, part), `axe on the ${name} ${part} (${mode})`).toEqual([]);
      }
    }
  });
});
