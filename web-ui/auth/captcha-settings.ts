// Captcha settings. Inside the desktop app no widget is shown: the host hands over a fixed token
// agreed with the Platform API. In a browser the hCaptcha widget runs with the site key.
export const captchaSettings = {
  /** The desktop's fixed captcha token (from the host's settings). */
  desktopToken: '',
  /** hCaptcha site key for the browser widget. */
  siteKey: '',
};

export function configureCaptcha(changes: Partial<typeof captchaSettings>): void {
  for (const [key, value] of Object.entries(changes)) if (value) Object.assign(captchaSettings, { [key]: value });
}
