// The user's own profile: name, user name and photo.
import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import { api, companyLogoSrc } from '../api/client';
import { useMessaging } from '../../shared/messaging/MessagingProvider';
import { normalizeUser } from './contexts';
import { useAuth, type SessionUser } from './auth';

export const MAX_PHOTO_BYTES = 2_500_000;

/** The reason a chosen file cannot be a profile photo, or null. */
export function photoProblem(file: { type: string; size: number }): string | null {
  if (!file.type.startsWith('image/')) return 'Choose an image file (PNG, JPG, WEBP, or GIF)';
  if (file.size > MAX_PHOTO_BYTES) return 'Image must be under 2.5 MB';
  return null;
}

function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  return (words.length > 1 ? words[0][0] + words[words.length - 1][0] : (words[0] ?? '?').slice(0, 2)).toUpperCase();
}

const readDataUrl = (file: File) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('unreadable')));
    reader.onerror = () => reject(new Error('unreadable'));
    reader.readAsDataURL(file);
  });

const errorText = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback);

export function ProfilePage() {
  const auth = useAuth();
  const messaging = useMessaging();
  const [user, setUser] = useState<SessionUser | null>(auth.user);
  const [name, setName] = useState(auth.user?.name ?? '');
  const [username, setUsername] = useState(auth.user?.username ?? '');
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!auth.user) return;
    setUser(auth.user);
  }, [auth.user]);

  const take = (reply: unknown) => {
    const next = normalizeUser((reply as { user?: unknown } | null)?.user);
    if (next) {
      setUser(next);
      setName(next.name);
      setUsername(next.username ?? '');
    }
    void auth.refreshUser().catch(() => undefined);
  };

  const choose = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    const problem = photoProblem(file);
    if (problem) {
      messaging.error(problem);
      return;
    }
    let dataUrl: string;
    try {
      dataUrl = await readDataUrl(file);
    } catch {
      messaging.error('Could not read file');
      return;
    }
    setUploading(true);
    try {
      take(await api('/auth/me/avatar', { method: 'POST', company: false, body: JSON.stringify({ dataUrl }) }));
      messaging.success('Profile photo updated');
    } catch (error) {
      messaging.error(errorText(error, 'Photo upload failed'));
    } finally {
      setUploading(false);
    }
  };

  const remove = async () => {
    try {
      take(await api('/auth/me/avatar', { method: 'DELETE', company: false }));
      messaging.success('Profile photo removed');
    } catch {
      messaging.error('Could not remove photo');
    }
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (name.trim() === '' || saving) return;
    setSaving(true);
    try {
      const body = { name: name.trim(), username: username.trim() === '' ? null : username.trim() };
      take(await api('/auth/me', { method: 'PATCH', company: false, body: JSON.stringify(body) }));
      messaging.success('Profile saved');
    } catch (error) {
      messaging.error(errorText(error, 'Could not save profile'));
    } finally {
      setSaving(false);
    }
  };

  return (
    <section className="page profile-page">
      <header className="page-header page-header-stacked">
        <h1 className="page-title">My profile</h1>
        <p className="page-note">Update your name, username, and photo.</p>
      </header>
      <div className="card section-card">
        <div className="profile-photo-row">
          {user?.avatarPath ? (
            <img className="profile-photo" src={companyLogoSrc(user.avatarPath)} alt="Profile photo" />
          ) : (
            <span className="profile-photo profile-initials" aria-hidden="true">
              {initials(user?.name ?? '')}
            </span>
          )}
          <div className="profile-photo-text">
            <span className="field-hint">Shown in the header next to your name.</span>
            <div className="button-row">
              <button type="button" className="btn btn-secondary btn-small" disabled={uploading} onClick={() => fileRef.current?.click()}>
                {uploading ? 'Uploading…' : user?.avatarPath ? 'Replace photo' : 'Upload photo'}
              </button>
              {user?.avatarPath ? (
                <button type="button" className="btn btn-ghost btn-small" onClick={() => void remove()}>
                  Remove
                </button>
              ) : null}
            </div>
            <input ref={fileRef} type="file" accept="image/png,image/jpeg,image/webp,image/gif" hidden onChange={(event) => void choose(event)} />
          </div>
        </div>
        <form className="auth-form profile-form" onSubmit={save} noValidate>
          <label className="field">
            <span className="field-label">Full name</span>
            <input className="input" required maxLength={100} value={name} onChange={(event) => setName(event.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">Username</span>
            <input className="input" maxLength={80} value={username} onChange={(event) => setUsername(event.target.value)} />
          </label>
          <label className="field">
            <span className="field-label">Email</span>
            <input className="input" readOnly value={user?.email ?? ''} />
          </label>
          <div className="actions">
            <button type="submit" className="btn btn-primary" disabled={saving || name.trim() === ''}>
              {saving ? 'Saving…' : 'Save profile'}
            </button>
          </div>
        </form>
      </div>
    </section>
  );
}
