import { fireEvent, render, screen } from '@testing-library/svelte';
import { beforeEach, expect, it, vi } from 'vitest';
import { setNativeAdapter, type NativeAdapter } from '../foundation/native-adapter.ts';
import { getSessionId } from '../foundation/transport.ts';
import { captchaSettings } from './captcha-settings.ts';
import LoginForm from './LoginForm.svelte';

const api = vi.hoisted(() => ({
  requestLoginEmail: vi.fn(async () => ({ token: 'otp-token' })),
  attemptOtp: vi.fn(async (): Promise<{ sessionId: string }> => ({ sessionId: 'fresh' })),
  trackAnalytic: vi.fn(async (_event: { action: string; component: string }) => ({})),
}));
vi.mock('../foundation/api-client.ts', () => ({ apiClient: api }));

beforeEach(() => {
  vi.clearAllMocks();
  // Inside the desktop: the fixed token, no widget.
  setNativeAdapter({} as NativeAdapter);
  captchaSettings.desktopToken = 'desktop-token';
});

const actions = () => api.trackAnalytic.mock.calls.map(([event]) => [event.action, event.component]);

it('walks from e-mail to code to success with the desktop captcha token', async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  const onsuccess = vi.fn();
  render(LoginForm, { onsuccess });
  const send = screen.getByRole('button', { name: 'Send Login Code' });
  expect(send).toBeDisabled();
  await fireEvent.input(screen.getByRole('textbox', { name: 'Email' }), { target: { value: 'ada@example.com' } });
  expect(screen.getByText('Email looks good')).toBeInTheDocument();
  await fireEvent.click(send);

  expect(await screen.findByText('Enter the 7-digit code sent to:')).toBeInTheDocument();
  expect(api.requestLoginEmail).toHaveBeenCalledWith({ email: 'ada@example.com', captcha: 'desktop-token' });
  const code = screen.getByRole('textbox', { name: '7 digit code' });
  await fireEvent.input(code, { target: { value: '126900' } });
  expect(screen.getByRole('button', { name: 'Nice.' })).toBeDisabled();
  await fireEvent.input(code, { target: { value: '1269000' } });
  await fireEvent.click(screen.getByRole('button', { name: 'Nice.' }));

  expect(await screen.findByText('Welcome back!')).toBeInTheDocument();
  expect(api.attemptOtp).toHaveBeenCalledWith({ code: '1269000', email: 'ada@example.com', token: 'otp-token' });
  expect(getSessionId()).toBe('fresh');
  expect(onsuccess).not.toHaveBeenCalled();
  await vi.advanceTimersByTimeAsync(1_500);
  expect(onsuccess).toHaveBeenCalledWith('fresh');
  expect(actions()).toEqual([
    ['form_submit', 'login_email_form'],
    ['form_submit', 'login_otp_form'],
    ['login', 'login_otp_form'],
  ]);
  vi.useRealTimers();
});

it('shows a failed code in the form, stays on the step, and goes back to the e-mail clearing the code', async () => {
  api.attemptOtp.mockRejectedValueOnce(new Error('Invalid code'));
  const onerror = vi.fn();
  render(LoginForm, { onsuccess: vi.fn(), onerror });
  await fireEvent.input(screen.getByRole('textbox', { name: 'Email' }), { target: { value: 'ada@example.com' } });
  await fireEvent.click(screen.getByRole('button', { name: 'Send Login Code' }));
  await fireEvent.input(await screen.findByRole('textbox', { name: '7 digit code' }), { target: { value: '1234567' } });
  await fireEvent.click(screen.getByRole('button', { name: 'Login' }));

  expect((await screen.findByRole('alert')).textContent).toBe('Invalid code');
  expect(onerror).toHaveBeenCalledWith('Invalid code');
  expect(actions().at(-1)).toEqual(['form_error', 'login_otp_form']);
  await fireEvent.click(screen.getByRole('button', { name: '← Back to Email' }));
  expect(screen.getByRole('button', { name: 'Send Login Code' })).toBeEnabled();
  expect(screen.queryByRole('alert')).toBeNull();
});
