// Usage events of the sign-in forms. A failed report never disturbs the form.
import { apiClient } from '../foundation/api-client.ts';

export type FormComponent = 'login_email_form' | 'login_otp_form' | 'registration_details_form' | 'registration_otp_form';
export type FormAction = 'form_submit' | 'login' | 'signup' | 'form_error';

export function trackForm(action: FormAction, component: FormComponent, data: { step: string; error?: string }): void {
  apiClient.trackAnalytic({ action, component, data }).catch((err: unknown) => console.debug('Analytics failed:', err));
}
